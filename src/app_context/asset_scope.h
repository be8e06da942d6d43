// Which files the `asset` protocol may serve to the web views: the
// recordings and the program's temporary files, nothing else.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fd.h"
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

// The four allowed globs: the recordings below $APPDATA, and "mivor-" files and
// folders in $TEMP (the program's private folder). No deny list.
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
// identifier's folder inside it as the application data folder, and the
// program's private folder (base::PrivateDir, created when missing) as $TEMP:
// never the shared temporary folder, where any local user may create
// "mivor-" names.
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

// A file of the scope opened for reading, and what fstat said of the opened descriptor.
struct ScopedFile {
    base::Fd fd;
    uint64_t size = 0;
    std::filesystem::path path;  // canonical, for messages and content types only
};

struct ScopeRefusal {
    enum class Kind { Outside, Unreadable, NotFile };
    Kind kind = Kind::Outside;
    std::string text;  // the system's text for Unreadable
};

// Opens the file at `path` when the scope holds it. The path is resolved first ("..", ".",
// links), and so is each rule's root, so a request can never leave the scope through "..", and a
// link inside the scope that points out of it is judged by where it points; a root that does not
// exist admits nothing; a relative path is refused. The file is then opened from a descriptor of the rule's root one component at
// a time without following links (O_NOFOLLOW, O_NONBLOCK, so a FIFO never blocks) and checked on
// the descriptor to be a regular file. A link flipped between the check and the open fails the
// open; it never leads outside. Read from the descriptor, never by the path again. Thread-safe.
std::expected<ScopedFile, ScopeRefusal> open_in_scope(const ResolvedAssetScope& scope,
                                                      const std::filesystem::path& path);

}  // namespace app_context
