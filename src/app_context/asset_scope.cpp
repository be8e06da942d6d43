#include "app_context/asset_scope.h"

#include <system_error>

#include "app_context/wildcard.h"
#include "base/dirs.h"

namespace app_context {
namespace {

namespace fs = std::filesystem;

base::Result<ScopeBase> parse_base(std::string_view name) {
    if (name == "$APPDATA") return ScopeBase::AppData;
    if (name == "$LOCALDATA") return ScopeBase::LocalData;
    if (name == "$TEMP") return ScopeBase::Temp;
    return base::fail("unknown base folder `", name, "`");
}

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

const fs::path& base_dir(const ScopeDirs& dirs, ScopeBase base) {
    switch (base) {
        case ScopeBase::AppData: return dirs.app_data;
        case ScopeBase::LocalData: return dirs.local_data;
        case ScopeBase::Temp: break;
    }
    return dirs.temp;
}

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
    std::error_code error;
    const auto root = fs::canonical(rule.root, error);
    if (error) return false;
    auto inner = canonical_path.begin();
    for (const auto& part : root) {
        if (inner == canonical_path.end() || *inner != part) return false;
        ++inner;
    }
    std::vector<std::string> rest;
    for (; inner != canonical_path.end(); ++inner) rest.push_back(inner->string());
    return match_components(rule.pattern, 0, rest, 0);
}

bool any_matches(const std::vector<ScopeRule>& rules, const fs::path& canonical_path) {
    for (const auto& rule : rules)
        if (rule_matches(rule, canonical_path)) return true;
    return false;
}

}  // namespace

AssetScope builtin_asset_scope() {
    return {
        .allow = {"$APPDATA/recordings/*", "$APPDATA/recordings/**", "$LOCALDATA/recordings/*",
                  "$LOCALDATA/recordings/**", "$TEMP/mivor-*", "$TEMP/mivor-*/**"},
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
    return ScopeDirs{.app_data = *local_data / identifier, .local_data = *local_data, .temp = base::temp_dir()};
}

base::Result<ResolvedAssetScope> resolve(const AssetScope& scope, const ScopeDirs& dirs) {
    auto allow = resolve_all(scope.allow, dirs);
    if (!allow) return std::unexpected(allow.error());
    auto deny = resolve_all(scope.deny, dirs);
    if (!deny) return std::unexpected(deny.error());
    return ResolvedAssetScope{std::move(*allow), std::move(*deny)};
}

std::optional<fs::path> allowed_asset_path(const ResolvedAssetScope& scope, const fs::path& path) {
    if (!path.is_absolute()) return std::nullopt;
    std::error_code error;
    auto canonical_path = fs::canonical(path, error);
    if (error) return std::nullopt;
    if (any_matches(scope.deny, canonical_path) || !any_matches(scope.allow, canonical_path))
        return std::nullopt;
    return canonical_path;
}

}  // namespace app_context
