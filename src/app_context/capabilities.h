// Which shell and add-on commands ("plugin:" keys) the web content may call,
// from which windows, and which URLs the opener may open. The program's own
// commands carry no key prefix and are not in these tables.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace app_context {

// Where a caller's page comes from: content this program serves itself (the
// embedded front end, the development server) or a page from elsewhere.
enum class ExecutionContext { Local, Remote };

// One way a command is allowed.
struct CommandGrant {
    ExecutionContext context = ExecutionContext::Local;
    std::vector<std::string> windows;   // window-label globs ("*" = any run)
    std::vector<std::string> webviews;  // web-view-label globs
    std::optional<uint64_t> scope_id;   // a command scope this grant adds
    friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

// One URL pattern ("*" = any run of characters), the {"url": …} entry of a scope.
struct ScopeEntry {
    std::string url;
    friend bool operator==(const ScopeEntry&, const ScopeEntry&) = default;
};

struct UrlScope {
    std::vector<ScopeEntry> allow;
    std::vector<ScopeEntry> deny;
    friend bool operator==(const UrlScope&, const UrlScope&) = default;
};

// The resolved capability: command key -> grants, scope id -> scope,
// namespace -> scope every grant of that namespace gets.
struct CapabilityTable {
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed_commands;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied_commands;
    std::map<uint64_t, UrlScope> command_scopes;
    std::map<std::string, UrlScope, std::less<>> global_scopes;
};

// A published permission set of one shell module or add-on: named
// permissions ("allow-…", "deny-…") and its default set. Kept for reference;
// access decisions rest on the resolved table alone.
struct Permission {
    std::string identifier;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};
struct PermissionManifest {
    std::string name_space;  // "core:window", "opener", …
    std::vector<Permission> permissions;
    std::vector<std::string> default_permissions;
    std::optional<UrlScope> default_scope;
};

struct CapabilityTables {
    std::vector<PermissionManifest> manifests;
    CapabilityTable resolved;
};

// The capability "default", resolved, with the 20 manifests it was made from.
// Its window globs are checked on the way: a glob that does not parse panics.
CapabilityTables builtin_capability_tables();

inline constexpr std::string_view kPluginPrefix = "plugin:";

// "plugin:window|set_size".
std::string command_key(std::string_view name_space, std::string_view command);
bool is_plugin_command(std::string_view key);
// "window" for "plugin:window|set_size"; empty for a key without the prefix and bar.
std::string_view command_namespace(std::string_view key);

// "Command KEY not allowed by ACL".
std::string not_allowed_by_acl(std::string_view key);
// "Command NAME not found": an own command the dispatch does not know.
std::string command_not_found(std::string_view name);

// A window- or web-view-label glob: letters, digits, "-", "_", "/", ":" and "*".
[[nodiscard]] base::Status check_label_glob(std::string_view glob);

// One command call as the shell sees it.
struct AccessRequest {
    std::string_view command;  // "plugin:ns|name", or an own command's name
    std::string_view window;   // the calling window's label
    std::string_view webview;  // the calling web view's label
    bool local = false;        // the caller's page is our own content
};

// Pointers into the table the check was given; valid as long as it lives.
using Grants = std::vector<const CommandGrant*>;

// The grants that let this call through. An own command (no "plugin:"
// prefix) passes with no grants when the caller is our own content; a page
// from elsewhere may call nothing. A plugin key passes when no denial matches
// and an allowed grant does: same execution context, and the window label
// matches one of its window globs or the web-view label one of its web-view
// globs. Identical grants count once. Refusal: "Command KEY not allowed by
// ACL". Thread-safe over a table nobody changes.
[[nodiscard]] base::Result<Grants> check_access(const CapabilityTable& table, const AccessRequest& request);

// The scope a command of `name_space` runs with: the namespace's global scope
// joined with the command scopes the grants name (each entry once).
UrlScope command_scope(const CapabilityTable& table, std::string_view name_space, const Grants& grants);

// True when no deny pattern and some allow pattern matches the whole URL.
bool url_allowed(const UrlScope& scope, std::string_view url);

// The opener's check for one URL under the grants of its open_url call.
// Refusal: "Not allowed to open url URL".
[[nodiscard]] base::Status check_open_url(const CapabilityTable& table, const Grants& grants, std::string_view url);

}  // namespace app_context
