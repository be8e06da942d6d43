// The opener's checks, apart from the launches so they stay free of GIO.
#include <cctype>
#include <filesystem>

#include "platform/shell/opener.h"

namespace platform::shell {

base::Status check_openable_url(std::string_view url) {
    const auto colon = url.find(':');
    std::string scheme;
    if (colon != std::string_view::npos)
        for (char c : url.substr(0, colon)) scheme.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    const std::string_view rest = colon == std::string_view::npos ? std::string_view() : url.substr(colon + 1);
    // A web link needs its host part; a bare "https:" opens nothing sensible.
    const bool web = (scheme == "http" || scheme == "https") && rest.starts_with("//") && rest.size() > 2;
    const bool mail = scheme == "mailto" && !rest.empty();
    // Control characters never reach a handler's command line.
    bool clean = true;
    for (char c : url) clean = clean && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
    if ((web || mail) && clean) return {};
    return base::fail("Not allowed to open url ", url);
}

base::Status check_revealable_paths(const std::vector<std::string>& paths) {
    if (paths.empty()) return base::fail("no path to reveal");
    for (const auto& path : paths) {
        if (!std::filesystem::path(path).is_absolute()) return base::fail("path is not absolute: ", path);
        std::error_code error;
        if (!std::filesystem::exists(path, error)) return base::fail("path does not exist: ", path);
    }
    return {};
}

}  // namespace platform::shell
