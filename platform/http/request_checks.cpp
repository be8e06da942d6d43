// What a request must be before a byte of it is sent. Plain text checks, no library.
#include <algorithm>
#include <string_view>

#include "platform/http/transport.h"

namespace platform::http {
namespace {

// The token characters of HTTP: letters, digits and !#$%&'*+-.^_`|~.
bool is_token(std::string_view text) {
    constexpr std::string_view marks = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::ranges::all_of(text, [&](char c) {
               auto u = static_cast<unsigned char>(c);
               return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                      marks.find(c) != std::string_view::npos;
           });
}

// A byte below 32 (tab aside) or 127 would end the header line or smuggle another one in.
bool is_header_value(std::string_view text) {
    return std::ranges::none_of(text, [](char c) {
        auto u = static_cast<unsigned char>(c);
        return (u < 32 && u != '\t') || u == 127;
    });
}

bool has_web_scheme(std::string_view url) {
    auto colon = url.find("://");
    if (colon == std::string_view::npos) return false;
    std::string scheme(url.substr(0, colon));
    std::ranges::transform(scheme, scheme.begin(), [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return scheme == "http" || scheme == "https";
}

Error invalid(std::string message) { return Error{ErrorKind::invalid_request, Phase::none, std::move(message)}; }

}  // namespace

std::optional<Error> check_request(const Request& request) {
    if (!is_token(request.method)) return invalid("invalid HTTP method");
    if (!has_web_scheme(request.url)) return invalid("unsupported URL scheme: only http and https are allowed");
    if (!is_header_value(request.url) || request.url.find(' ') != std::string::npos)
        return invalid("invalid URL: holds a blank or a control character");
    for (const auto& header : request.headers) {
        if (!is_token(header.name)) return invalid("invalid HTTP header name");
        if (!is_header_value(header.value)) return invalid("invalid HTTP header value for " + header.name);
    }
    return std::nullopt;
}

}  // namespace platform::http
