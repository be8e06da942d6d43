/*
 * Resolves the path namespace's named base folders and does its path arithmetic on strings.
 * Joining and normalising are lexical and never check that a path exists. base_folder maps a name
 * to a root, and resolve_directory joins `sub` onto it. Every answer is normalised and then passed
 * through without_trailing_slash, so it never ends in a separator unless it is the root itself.
 */
#include "platform/shell/shell_paths.h"

#include <cstdlib>
#include <filesystem>

#include "base/dirs.h"

namespace platform::shell {
namespace {

namespace fs = std::filesystem;

// Keeps a lone root: "/a/b//" becomes "/a/b", while "/" and "//" both end as "/".
std::string without_trailing_slash(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

base::Result<fs::path> base_folder(const std::string& name, const std::string& identifier) {
    auto xdg = [](const char* variable, const char* fallback) { return base::xdg_base_dir(variable, fallback); };
    // Appends the identifier to a resolved root and passes a failed lookup through unchanged.
    auto app = [&](base::Result<fs::path> root) -> base::Result<fs::path> {
        if (!root) return root;
        return *root / identifier;
    };
    if (name == "home") {
        auto home = base::home_dir();
        if (!home) return base::fail("unknown path: ", home.error());
        return home;
    }
    if (name == "config") return xdg("XDG_CONFIG_HOME", ".config");
    if (name == "data" || name == "localData") return xdg("XDG_DATA_HOME", ".local/share");
    if (name == "cache") return xdg("XDG_CACHE_HOME", ".cache");
    if (name == "temp") return fs::temp_directory_path();
    if (name == "download") return xdg("XDG_DOWNLOAD_DIR", "Downloads");
    if (name == "appConfig") return app(xdg("XDG_CONFIG_HOME", ".config"));
    if (name == "appData" || name == "appLocalData") return app(xdg("XDG_DATA_HOME", ".local/share"));
    if (name == "appCache") return app(xdg("XDG_CACHE_HOME", ".cache"));
    // The log folder ends in the fixed name "mivor", not in `identifier`, so it is not laid out
    // like the other app folders.
    if (name == "appLog") {
        auto state = xdg("XDG_STATE_HOME", ".local/state");
        if (!state) return state;
        return *state / "mivor";
    }
    // Names are matched exactly and case-sensitively; any other name, the empty one included,
    // fails.
    return base::fail("unknown path: ", name);
}

}  // namespace

base::Result<std::string> resolve_directory(const std::string& name, const std::string& identifier,
                                            const std::string& sub) {
    auto folder = base_folder(name, identifier);
    if (!folder) return std::unexpected(folder.error());
    // An empty `sub` yields the folder itself. Otherwise lexically_normal keeps a trailing
    // separator ("x/" gives ".../x/"), which the strip then removes.
    return without_trailing_slash((sub.empty() ? *folder : *folder / sub).lexically_normal().string());
}

base::Result<std::string> join_paths(const std::vector<std::string>& parts) {
    fs::path joined;
    for (auto& part : parts) joined /= part;
    // No parts give an empty string rather than a failure; "a" and "../b" join to "a/../b" and
    // normalise to "b".
    return without_trailing_slash(joined.lexically_normal().string());
}

base::Result<std::string> resolve_paths(const std::vector<std::string>& parts) {
    fs::path joined;
    for (auto& part : parts) joined /= part;
    std::error_code error;
    // Relative input is taken against the process's working folder at the moment of the call, so
    // the answer follows that folder.
    auto absolute = fs::absolute(joined, error);
    if (error) return base::fail("resolve path: ", error.message());
    return without_trailing_slash(absolute.lexically_normal().string());
}

base::Result<std::string> normalize_path(const std::string& path) {
    // An empty path answers "." rather than the empty string lexically_normal would give.
    if (path.empty()) return std::string(".");
    return without_trailing_slash(fs::path(path).lexically_normal().string());
}

base::Result<std::string> path_basename(const std::string& path) {
    // Stripping first makes "/a/b/" answer "b" instead of the empty file name a trailing separator
    // leaves; the root and the empty path fail.
    auto name = fs::path(without_trailing_slash(path)).filename().string();
    if (name.empty() || name == "/") return base::fail("path has no base name: ", path);
    return name;
}

base::Result<std::string> path_dirname(const std::string& path) {
    auto parent = fs::path(without_trailing_slash(path)).parent_path().string();
    // A bare name such as "b" has no parent and fails, while "/a" answers "/".
    if (parent.empty()) return base::fail("path has no parent: ", path);
    return parent;
}

base::Result<std::string> path_extname(const std::string& path) {
    auto extension = fs::path(path).extension().string();
    // Only the last extension counts ("a.tar.gz" gives "gz"). A lone trailing dot, a dot file such
    // as ".bashrc" and a path ending in a separator all fail.
    if (extension.size() < 2) return base::fail("path has no extension: ", path);
    return extension.substr(1);
}

}  // namespace platform::shell
