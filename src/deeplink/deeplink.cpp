#include "deeplink/deeplink.h"

#include <iostream>

#include "base/log_text.h"
#include "base/utf8.h"

namespace deeplink {

namespace {

// Every log line here goes through this stream, so a test can capture the output by setting
// Services::err.
std::ostream& err_of(const Services& s) { return s.err != nullptr ? *s.err : std::cerr; }

bool is_scheme_char(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return first ? letter : letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::optional<std::string> normalized_url(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    std::string url(text);
    for (size_t i = 0; i < colon; ++i) {
        if (!is_scheme_char(url[i], i == 0)) return std::nullopt;
        if (url[i] >= 'A' && url[i] <= 'Z') url[i] = char(url[i] - 'A' + 'a');
    }
    return url;
}

void dispatch_url(const Services& s, std::string_view link) {
    if (!link.starts_with(kScheme)) {
        base::log_line_to(err_of(s), "[deeplink] ignoring non-mivor URL: ", base::log_url(link));
        return;
    }
    if (link.size() > kMaxLinkBytes) {
        base::log_line_to(err_of(s), "[deeplink] ignoring a link of ", std::to_string(link.size()), " bytes");
        return;
    }
    base::log_line_to(err_of(s), "[deeplink] dispatching url=", base::log_url(link));
    if (auto emitted = s.emit(kEvent, base::json::Object{{"url", base::json::Value(link)}}); !emitted)
        base::log_line_to(err_of(s), "[deeplink] emit failed: ", emitted.error());
    if (auto shown = s.show_main(); !shown) base::log_line_to(err_of(s), "[deeplink] show main failed: ", shown.error());
}

void on_opened(const Services& s, const std::vector<std::string>& uris) {
    for (const auto& uri : uris)
        if (auto url = normalized_url(uri)) dispatch_url(s, *url);
}

void on_second_launch(const Services& s, const std::vector<std::string>& args) {
    for (size_t i = 1; i < args.size(); ++i)
        if (std::string_view(args[i]).starts_with(kScheme)) {
            dispatch_url(s, args[i]);
            break;
        }
    // This runs even when a link was dispatched, so that case calls show_main twice: once from
    // dispatch_url and once here.
    if (auto shown = s.show_main(); !shown) base::log_line_to(err_of(s), "[window] second-launch show failed: ", shown.error());
}

}  // namespace deeplink
