/*
 * Decides whether a command call may go ahead, and which URLs the opener may open, from one
 * CapabilityTable. check_access handles own commands separately from "plugin:" keys. For a plugin
 * key it runs matching over the key's denied grants and then its allowed grants. Each grant that
 * is kept matches the request's execution context and one of its label globs. The Grants it
 * returns point into the table. command_scope merges the namespace's global scope with the command
 * scopes those grants name, and url_allowed and check_open_url judge URLs against that merged
 * scope.
 */
#include "app_context/capabilities.h"

#include <algorithm>

#include "app_context/wildcard.h"

namespace app_context {
namespace {

bool any_glob_matches(const std::vector<std::string>& globs, std::string_view label) {
    return std::ranges::any_of(globs, [&](const std::string& glob) { return wildcard_match(glob, label); });
}

bool grant_matches(const CommandGrant& grant, const AccessRequest& request) {
    // Compares two booleans: a Local grant fits only a local request, and a Remote grant fits only
    // a non-local one.
    const bool context_matches = (grant.context == ExecutionContext::Local) == request.local;
    // Either label kind is enough. A grant whose windows and webviews are both empty never
    // matches.
    return context_matches &&
           (any_glob_matches(grant.windows, request.window) || any_glob_matches(grant.webviews, request.webview));
}

Grants matching(const std::vector<CommandGrant>* grants, const AccessRequest& request) {
    Grants kept;
    // A key absent from the map yields no grants. The deny check reads that as "no denial" and the
    // allow check as a refusal.
    if (grants == nullptr) return kept;
    for (const auto& grant : *grants) {
        // Compares by value against the grants already kept, so equal grants collapse to one
        // pointer. For example, the two identical "dialog|message" grants give a one-element
        // result.
        const bool seen = std::ranges::any_of(kept, [&](const CommandGrant* other) { return *other == grant; });
        if (!seen && grant_matches(grant, request)) kept.push_back(&grant);
    }
    return kept;
}

const std::vector<CommandGrant>* find_grants(const std::map<std::string, std::vector<CommandGrant>, std::less<>>& map,
                                             std::string_view key) {
    // The transparent std::less<> lets a string_view key search the map without building a
    // std::string.
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

void add_unique(std::vector<ScopeEntry>& into, const std::vector<ScopeEntry>& entries) {
    for (const auto& entry : entries)
        if (std::ranges::find(into, entry) == into.end()) into.push_back(entry);
}

void add_scope(UrlScope& into, const UrlScope& scope) {
    add_unique(into.allow, scope.allow);
    add_unique(into.deny, scope.deny);
}

bool any_url_matches(const std::vector<ScopeEntry>& entries, std::string_view url) {
    return std::ranges::any_of(entries, [&](const ScopeEntry& entry) { return wildcard_match(entry.url, url); });
}

}  // namespace

std::string command_key(std::string_view name_space, std::string_view command) {
    // ("window", "set_size") gives "plugin:window|set_size", which command_namespace turns back
    // into "window".
    std::string key(kPluginPrefix);
    key += name_space;
    key += '|';
    key += command;
    return key;
}

bool is_plugin_command(std::string_view key) { return key.starts_with(kPluginPrefix); }

std::string_view command_namespace(std::string_view key) {
    if (!is_plugin_command(key)) return {};
    key.remove_prefix(kPluginPrefix.size());
    // The first bar ends the namespace. "plugin:window" with no bar yields empty, and so does
    // "plugin:|x", because its namespace is empty.
    const size_t bar = key.find('|');
    return bar == std::string_view::npos ? std::string_view{} : key.substr(0, bar);
}

std::string not_allowed_by_acl(std::string_view key) {
    return "Command " + std::string(key) + " not allowed by ACL";
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

base::Status check_label_glob(std::string_view glob) {
    if (glob.empty()) return base::fail("empty label glob");
    // Each character is tested on its own. The error names the first one outside the allowed set.
    for (char c : glob) {
        const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '/' || c == ':' || c == '*';
        if (!fits) return base::fail("label glob `", glob, "`: character `", std::string_view(&c, 1), "` not allowed");
    }
    return {};
}

base::Result<Grants> check_access(const CapabilityTable& table, const AccessRequest& request) {
    // Own commands never consult the table; only the request's local flag decides.
    if (!is_plugin_command(request.command)) {
        // Own commands: no table, but only our own pages reach them.
        if (request.local) return Grants{};
        return std::unexpected(not_allowed_by_acl(request.command));
    }
    // The denial list is checked first, so any matching denial refuses the call even if an allowed
    // grant also matches.
    if (!matching(find_grants(table.denied_commands, request.command), request).empty())
        return std::unexpected(not_allowed_by_acl(request.command));
    auto grants = matching(find_grants(table.allowed_commands, request.command), request);
    if (grants.empty()) return std::unexpected(not_allowed_by_acl(request.command));
    return grants;
}

UrlScope command_scope(const CapabilityTable& table, std::string_view name_space, const Grants& grants) {
    UrlScope scope;
    // The global scope is merged first, then each grant's scope in grant order; add_unique keeps
    // each entry once.
    if (const auto global = table.global_scopes.find(name_space); global != table.global_scopes.end())
        add_scope(scope, global->second);
    for (const CommandGrant* grant : grants) {
        // Grants without a scope id add nothing, and an id missing from command_scopes is skipped
        // without error.
        if (!grant->scope_id) continue;
        if (const auto found = table.command_scopes.find(*grant->scope_id); found != table.command_scopes.end())
            add_scope(scope, found->second);
    }
    return scope;
}

bool url_allowed(const UrlScope& scope, std::string_view url) {
    return !any_url_matches(scope.deny, url) && any_url_matches(scope.allow, url);
}

base::Status check_open_url(const CapabilityTable& table, const Grants& grants, std::string_view url) {
    // The namespace is fixed to "opener". With the built-in table, "tel:123" passes through the
    // global scope even when no grant carries a scope id.
    if (url_allowed(command_scope(table, "opener", grants), url)) return {};
    return base::fail("Not allowed to open url ", url);
}

}  // namespace app_context
