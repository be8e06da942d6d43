#include "lib/navigation.h"

namespace lib {

bool navigation_allowed(const NavigationRules& rules, std::string_view scheme, std::string_view host) {
    using namespace platform::shell;
    if (scheme == kIpcScheme || scheme == kAssetScheme || scheme == kAppScheme) return true;
    if (host.empty()) return false;
    // The framed host only over TLS: its pages run inside our window.
    if (!rules.framed_host.empty() && host == rules.framed_host) return scheme == "https";
    // A page of the development server, never of a production build: anything listening on the
    // machine could otherwise take the window over.
    return rules.development && host == "localhost";
}

bool top_frame_allowed(const NavigationRules& rules, std::string_view scheme, std::string_view host) {
    if (scheme == platform::shell::kAppScheme) return host == "localhost";
    return rules.development && host == "localhost" && (scheme == "http" || scheme == "https");
}

platform::shell::NavigationPolicy navigation_policy(NavigationRules rules) {
    return [rules = std::move(rules)](std::string_view, std::string_view scheme, std::string_view host, bool top_frame) {
        return top_frame ? top_frame_allowed(rules, scheme, host) : navigation_allowed(rules, scheme, host);
    };
}

}  // namespace lib
