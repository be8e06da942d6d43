/*
 * Turns asset-scope glob texts into rules bound to real folders, and decides per request whether a
 * path may be opened. parse_scope_glob splits a glob into a base, literal folders and a pattern,
 * and resolve binds every allow and deny glob to its base folder. open_in_scope canonicalises the
 * request and applies the deny rules first. It then opens the file below the first allow rule
 * whose root holds the path and whose pattern matches, going through a confined directory
 * descriptor.
 */
#include "app_context/asset_scope.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>

#include "app_context/wildcard.h"
#include "base/confined_dir.h"
#include "base/dirs.h"
#include "base/private_dir.h"

namespace app_context {
namespace {

namespace fs = std::filesystem;

// Only these three exact tokens are accepted. "$appdata" or "APPDATA" fails.
base::Result<ScopeBase> parse_base(std::string_view name) {
    if (name == "$APPDATA") return ScopeBase::AppData;
    if (name == "$LOCALDATA") return ScopeBase::LocalData;
    if (name == "$TEMP") return ScopeBase::Temp;
    return base::fail("unknown base folder `", name, "`");
}

// Splitting on '/' keeps empty parts, so "$TEMP//x" or a trailing slash yields an empty component
// that the loop below rejects. parts always holds at least one element, so front() is valid even
// for "", which then fails as an unknown base.
base::Result<ScopeGlob> parse_parts(std::string_view text) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t slash = text.find('/', start);
        parts.push_back(text.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    ScopeGlob glob;
    const auto base = parse_base(parts.front());
    if (!base) return std::unexpected(base.error());
    glob.base = *base;
    for (size_t i = 1; i < parts.size(); ++i) {
        const auto part = parts[i];
        if (part.empty() || part == "." || part == "..") return base::fail("empty, \".\" or \"..\" component");
        if (part != "**" && part.find("**") != std::string_view::npos)
            return base::fail("\"**\" must be a whole component");
        // Everything from the first component with a wildcard on is pattern.
        auto& into = (glob.pattern.empty() && part.find('*') == std::string_view::npos) ? glob.literal
                                                                                        : glob.pattern;
        into.emplace_back(part);
    }
    return glob;
}

// Temp is returned after the switch so that every path of the function returns a folder. An
// out-of-range value also yields temp.
const fs::path& base_dir(const ScopeDirs& dirs, ScopeBase base) {
    switch (base) {
        case ScopeBase::AppData: return dirs.app_data;
        case ScopeBase::LocalData: return dirs.local_data;
        case ScopeBase::Temp: break;
    }
    return dirs.temp;
}

// The first bad glob stops the whole resolve. A rule's root is its base folder with the literal
// components appended, and the base must be absolute.
base::Result<std::vector<ScopeRule>> resolve_all(const std::vector<std::string>& globs, const ScopeDirs& dirs) {
    std::vector<ScopeRule> rules;
    for (const auto& text : globs) {
        auto glob = parse_scope_glob(text);
        if (!glob) return std::unexpected(glob.error());
        ScopeRule rule{base_dir(dirs, glob->base), std::move(glob->pattern)};
        if (!rule.root.is_absolute())
            return base::fail("asset scope glob `", text, "`: base folder `", rule.root.string(),
                              "` is not absolute");
        for (const auto& part : glob->literal) rule.root /= part;
        rules.push_back(std::move(rule));
    }
    return rules;
}

// Matches path components against pattern components; "**" takes any number.
bool match_components(const std::vector<std::string>& pattern, size_t p, const std::vector<std::string>& parts,
                      size_t c) {
    if (p == pattern.size()) return c == parts.size();
    if (pattern[p] == "**") {
        for (size_t next = c; next <= parts.size(); ++next)
            if (match_components(pattern, p + 1, parts, next)) return true;
        return false;
    }
    return c < parts.size() && wildcard_match(pattern[p], parts[c]) &&
           match_components(pattern, p + 1, parts, c + 1);
}

// `canonical_path` against one rule whose root is resolved now, so a folder
// created or linked elsewhere after start-up is judged as it is.
bool rule_matches(const ScopeRule& rule, const fs::path& canonical_path) {
    // A root that does not exist or cannot be resolved matches nothing.
    std::error_code error;
    const auto root = fs::canonical(rule.root, error);
    if (error) return false;
    // The root is compared component by component, so "/a/bc" does not count as lying under
    // "/a/b".
    auto inner = canonical_path.begin();
    for (const auto& part : root) {
        if (inner == canonical_path.end() || *inner != part) return false;
        ++inner;
    }
    std::vector<std::string> rest;
    for (; inner != canonical_path.end(); ++inner) rest.push_back(inner->string());
    return match_components(rule.pattern, 0, rest, 0);
}

std::vector<std::string> parts_of(const fs::path& relative) {
    std::vector<std::string> parts;
    for (const auto& part : relative) parts.push_back(part.string());
    return parts;
}

bool any_matches(const std::vector<ScopeRule>& rules, const fs::path& canonical_path) {
    for (const auto& rule : rules)
        if (rule_matches(rule, canonical_path)) return true;
    return false;
}

}  // namespace

AssetScope builtin_asset_scope() {
    return {
        .allow = {"$APPDATA/recordings/*", "$APPDATA/recordings/**", "$TEMP/mivor-*", "$TEMP/mivor-*/**"},
        .deny = {},
    };
}

base::Result<ScopeGlob> parse_scope_glob(std::string_view text) {
    auto glob = parse_parts(text);
    if (!glob) return base::fail("asset scope glob `", text, "`: ", glob.error());
    return glob;
}

base::Result<ScopeDirs> standard_scope_dirs(std::string_view identifier) {
    auto local_data = base::xdg_base_dir("XDG_DATA_HOME", ".local/share");
    if (!local_data) return base::fail("asset scope folders: ", local_data.error());
    auto temp = base::private_dir_path();
    if (!temp) return base::fail("asset scope folders: ", temp.error());
    return ScopeDirs{.app_data = *local_data / identifier, .local_data = *local_data, .temp = std::move(*temp)};
}

base::Result<ResolvedAssetScope> resolve(const AssetScope& scope, const ScopeDirs& dirs) {
    auto allow = resolve_all(scope.allow, dirs);
    if (!allow) return std::unexpected(allow.error());
    auto deny = resolve_all(scope.deny, dirs);
    if (!deny) return std::unexpected(deny.error());
    return ResolvedAssetScope{std::move(*allow), std::move(*deny)};
}

std::expected<ScopedFile, ScopeRefusal> open_in_scope(const ResolvedAssetScope& scope, const fs::path& path) {
    using Kind = ScopeRefusal::Kind;
    // A relative path is refused as Outside before the file system is touched.
    if (!path.is_absolute()) return std::unexpected(ScopeRefusal{Kind::Outside, {}});
    std::error_code error;
    const auto canonical = fs::canonical(path, error);
    if (error) {
        // Only a path that would lie inside the scope hears why it cannot be read: any other is
        // refused with the one answer, so no page learns what exists outside.
        std::error_code unresolved;
        // weakly_canonical resolves the existing prefix of the path. If even that fails, lexical
        // normalisation still removes "." and "..", so the scope check judges the location the
        // path names.
        auto nearest = fs::weakly_canonical(path, unresolved);
        if (unresolved) nearest = path.lexically_normal();
        if (!any_matches(scope.allow, nearest) || any_matches(scope.deny, nearest))
            return std::unexpected(ScopeRefusal{Kind::Outside, {}});
        return std::unexpected(ScopeRefusal{Kind::Unreadable, base::os_error(error)});
    }
    // Deny is checked on the canonical path before any allow rule, so a deny match wins even where
    // an allow rule would also match.
    if (any_matches(scope.deny, canonical)) return std::unexpected(ScopeRefusal{Kind::Outside, {}});
    // Rules are tried in order. A root that cannot be opened, or a path lying outside the root or
    // not matching its pattern, passes to the next rule. At the first rule that matches, an open
    // or fstat failure is returned, not retried under a later rule.
    for (const auto& rule : scope.allow) {
        auto root = base::ConfinedDir::open(rule.root);
        if (!root) continue;
        const auto relative = root->relative_canonical(canonical);
        if (!relative || !match_components(rule.pattern, 0, parts_of(*relative), 0)) continue;
        auto fd = root->open_entry(*relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
        if (!fd) return std::unexpected(ScopeRefusal{Kind::Unreadable, std::move(fd.error())});
        struct stat info {};
        if (::fstat(fd->get(), &info) != 0) return std::unexpected(ScopeRefusal{Kind::Unreadable, base::last_os_error()});
        if (!S_ISREG(info.st_mode)) return std::unexpected(ScopeRefusal{Kind::NotFile, {}});
        // The size comes from the same fstat as the type check, so it describes the file actually
        // opened.
        return ScopedFile{std::move(*fd), uint64_t(info.st_size), canonical};
    }
    // No allow rule took the path, so it gets the same answer as a denied one.
    return std::unexpected(ScopeRefusal{Kind::Outside, {}});
}

}  // namespace app_context
