// Which files the `asset` protocol may serve to the web views: the
// recordings and the program's temporary files, nothing else.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace app_context {

// Path globs over three base folders: "$APPDATA" (the program's data folder),
// "$LOCALDATA" (the per-user local data folder) and "$TEMP" (the temporary
// folder). In a glob "*" matches any run of characters within one path
// component and "**" any number of components (none included).
struct AssetScope {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
    friend bool operator==(const AssetScope&, const AssetScope&) = default;
};

// The six allowed globs: the recordings below $APPDATA and $LOCALDATA, and
// "mivor-" files and folders in $TEMP. No deny list.
AssetScope builtin_asset_scope();

enum class ScopeBase { AppData, LocalData, Temp };

// One glob split where its pattern starts: "$APPDATA/recordings/**" is base
// AppData, literal {"recordings"}, pattern {"**"}.
struct ScopeGlob {
    ScopeBase base = ScopeBase::AppData;
    std::vector<std::string> literal;
    std::vector<std::string> pattern;
};

// Error: "asset scope glob `TEXT`: " + why (unknown base, empty, "." or ".."
// components, "**" inside a component).
[[nodiscard]] base::Result<ScopeGlob> parse_scope_glob(std::string_view text);

// The three base folders, absolute.
struct ScopeDirs {
    std::filesystem::path app_data;
    std::filesystem::path local_data;
    std::filesystem::path temp;
};

// $XDG_DATA_HOME (default ~/.local/share) as the local data folder, the
// identifier's folder inside it as the application data folder, and
// base::temp_dir(). Reads the environment; creates nothing.
[[nodiscard]] base::Result<ScopeDirs> standard_scope_dirs(std::string_view identifier);

// A glob bound to its folders: the folder the literal part names, and the
// pattern the rest of a path must match below it.
struct ScopeRule {
    std::filesystem::path root;
    std::vector<std::string> pattern;
};

struct ResolvedAssetScope {
    std::vector<ScopeRule> allow;
    std::vector<ScopeRule> deny;
};

[[nodiscard]] base::Result<ResolvedAssetScope> resolve(const AssetScope& scope, const ScopeDirs& dirs);

// The canonical form of `path` when the asset protocol may serve it, else
// nothing. The path is resolved first ("..", ".", links), and so is each
// rule's root, so a request can never leave the scope through "..", and a link
// inside the scope that points out of it is judged by where it points. A root
// that does not exist admits nothing; a relative path is refused. Serve the
// answered path, not the requested one. Thread-safe; touches only the file system.
std::optional<std::filesystem::path> allowed_asset_path(const ResolvedAssetScope& scope,
                                                        const std::filesystem::path& path);

inline bool asset_allowed(const ResolvedAssetScope& scope, const std::filesystem::path& path) {
    return allowed_asset_path(scope, path).has_value();
}

}  // namespace app_context
