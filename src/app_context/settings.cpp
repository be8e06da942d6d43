/*
 * Validates ContextSettings before any value reaches a policy header or update URL. check_settings
 * checks each origin field through check_origin in a fixed order, then the avatar domain, then the
 * Base64 form of the key. It returns the first failure it finds.
 */
#include "app_context/settings.h"

#include <string_view>

#include "app_context/http_url.h"

namespace app_context {
namespace {

// "https://host" or "https://host:port", nothing before or after.
bool is_https_origin(std::string_view origin) {
    const auto url = parse_http_url(origin);
    return url && url->scheme == "https" && url->path == "/" && !origin.ends_with('/');
}

bool is_base64(std::string_view text) {
    // Base64 text comes in groups of four, so a length such as 6 is refused before the loop.
    if (text.empty() || text.size() % 4 != 0) return false;
    size_t padding = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '+' || c == '/';
        // "=" counts as padding only in the last two positions, and once padding starts, any later
        // non-"=" fails. "QQ==" passes; "Q=Q=" fails at index 1.
        if (c == '=' && i + 2 >= text.size()) {
            ++padding;
        } else if (!letter || padding > 0) {
            return false;
        }
    }
    return true;
}

base::Status check_origin(std::string_view field, std::string_view value) {
    if (is_https_origin(value)) return {};
    return base::fail(field, ": `", value, "` is not an https origin (https://host[:port])");
}

}  // namespace

base::Status check_settings(const ContextSettings& settings) {
    const auto& hosts = settings.hosts;
    const std::pair<std::string_view, std::string_view> origins[] = {
        {"backend", hosts.backend},
        {"sign_in", hosts.sign_in},
        {"sign_in_images", hosts.sign_in_images},
        {"crash_ingest", hosts.crash_ingest},
        {"framed", hosts.framed},
    };
    // Fields are checked in the array's order, and only the first failing one is reported.
    for (const auto& [field, value] : origins)
        if (auto ok = check_origin(field, value); !ok) return ok;
    if (!is_domain_name(hosts.avatar_image_domain))
        return base::fail("avatar_image_domain: `", hosts.avatar_image_domain, "` is not a domain name");
    if (!is_base64(settings.updater_public_key))
        return base::fail("updater_public_key: not a Base64 text");
    return {};
}

}  // namespace app_context
