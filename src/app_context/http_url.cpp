/*
 * Parses the configuration's http and https URLs into HttpUrl and checks domain names. parse_parts
 * peels the text in order: the scheme up to "://", the path from the first "/", the default port
 * from the scheme, then an optional ":port" at the end of the authority. Whatever remains must be
 * a domain name. parse_http_url wraps any reason with the full input text.
 */
#include "app_context/http_url.h"

#include <charconv>

namespace app_context {
namespace {

base::Result<HttpUrl> parse_parts(std::string_view text) {
    HttpUrl url;
    const size_t colon = text.find("://");
    if (colon == std::string_view::npos) return base::fail("no scheme");
    url.scheme = std::string(text.substr(0, colon));
    if (url.scheme != "http" && url.scheme != "https") return base::fail("scheme is not http or https");
    // The +3 skips the "://" itself.
    auto rest = text.substr(colon + 3);
    const size_t slash = rest.find('/');
    auto authority = rest.substr(0, slash);
    url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    // Only the path is checked here. A "?" or "#" before the first slash stays in the authority
    // and fails the domain-name test.
    if (url.path.find_first_of("?#") != std::string::npos) return base::fail("query or fragment");
    url.port = url.scheme == "http" ? 80 : 443;
    // rfind takes the last colon. An earlier colon, or user information such as "user@", stays in
    // the authority and fails is_domain_name.
    if (const size_t port_colon = authority.rfind(':'); port_colon != std::string_view::npos) {
        const auto digits = authority.substr(port_colon + 1);
        // Parses straight into the uint16_t field. "70000" is out of range, "host:" has empty
        // digits and "0" is refused explicitly, so all three fail as a bad port.
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), url.port);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || url.port == 0)
            return base::fail("bad port");
        authority = authority.substr(0, port_colon);
    }
    if (authority.empty()) return base::fail("no host");
    if (!is_domain_name(authority)) return base::fail("host is not a domain name");
    url.host = std::string(authority);
    return url;
}

}  // namespace

bool is_domain_name(std::string_view host) {
    // 253 is the whole-name limit; 63 is the per-label limit checked below.
    if (host.empty() || host.size() > 253) return false;
    size_t start = 0;
    while (true) {
        const size_t dot = host.find('.', start);
        // The label runs from start to the next dot. "a..b" and "a." both produce an empty label
        // and are refused.
        const auto label = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            if (!fits) return false;
        }
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

base::Result<HttpUrl> parse_http_url(std::string_view text) {
    auto url = parse_parts(text);
    if (!url) return base::fail("invalid URL `", text, "`: ", url.error());
    return url;
}

}  // namespace app_context
