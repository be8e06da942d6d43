// The built-in capability "default": every shell and add-on command the front
// end may call, from the program's own windows only.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

#include "app_context/capabilities.h"
#include "base/panic.h"

namespace app_context {
namespace {

// Every window the program creates; per-monitor overlays and per-request
// pickers end in a number or request id.
constexpr std::array<std::string_view, 9> kWindowGlobs = {
    "camera-overlay",   "capture-launcher",  "debugger",         "main",           "monitor-overlay-*",
    "post-capture-hud", "recorder-controls", "region-overlay-*", "window-picker-*",
};

struct NamespaceCommands {
    std::string_view name_space;  // as in command keys
    std::string_view manifest;    // the permission manifest it comes from
    std::initializer_list<std::string_view> commands;
};

// Hiding, minimising, maximising, destroying, fullscreen, decorations,
// re-parenting, always-on-top changes, content protection, cursor control,
// window-state save and restore, clipboard image and HTML writes, save
// dialogs and path opening are left out on purpose.
const NamespaceCommands kAllowed[] = {
    {"app", "core:app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
      "shell_version", "version"}},
    {"autostart", "autostart", {"disable", "enable", "is_enabled"}},
    {"clipboard-manager", "clipboard-manager", {"read_image", "read_text", "write_text"}},
    {"deep-link", "deep-link", {"get_current"}},
    {"dialog", "dialog", {"message", "open"}},
    {"event", "core:event", {"emit", "emit_to", "listen", "unlisten"}},
    {"global-shortcut", "global-shortcut", {"is_registered", "register", "unregister"}},
    {"image", "core:image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", "core:menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text"}},
    {"notification", "notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
      "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
      "register_listener", "remove_active", "remove_listener", "request_permission", "show"}},
    {"opener", "opener", {"open_url", "reveal_item_in_dir"}},
    {"path", "core:path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"process", "process", {"exit", "restart"}},
    {"resources", "core:resources", {"close"}},
    {"tray", "core:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
      "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"updater", "updater", {"check", "download", "download_and_install", "install"}},
    {"webview", "core:webview",
     {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position",
      "webview_size"}},
    {"window", "core:window",
     {"activity_name", "available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows",
      "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
      "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
      "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
      "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "set_badge_count", "set_focus",
      "set_ignore_cursor_events", "set_position", "set_progress_bar", "set_size", "show", "theme", "title"}},
};

// Manifests the capability was resolved from that grant no command here.
constexpr std::array<std::string_view, 2> kManifestsWithoutCommands = {"core", "window-state"};

// The opener's scope for the system's privacy settings (screen-recording permission page).
constexpr uint64_t kSettingsScopeId = 1;

UrlScope url_scope(std::initializer_list<std::string_view> patterns) {
    UrlScope scope;
    for (auto pattern : patterns) scope.allow.push_back({std::string(pattern)});
    return scope;
}

CommandGrant local_grant(std::optional<uint64_t> scope_id = std::nullopt) {
    CommandGrant grant{.context = ExecutionContext::Local, .scope_id = scope_id};
    for (auto glob : kWindowGlobs) {
        if (auto ok = check_label_glob(glob); !ok) base::panic(ok.error());
        grant.windows.emplace_back(glob);
    }
    return grant;
}

CapabilityTable resolved_table() {
    CapabilityTable table;
    const auto grant = local_grant();
    for (const auto& group : kAllowed)
        for (auto command : group.commands) table.allowed_commands[command_key(group.name_space, command)] = {grant};
    // The message dialog is granted twice over (by its own permission and by
    // the dialog defaults); the access check treats equal grants as one.
    table.allowed_commands[command_key("dialog", "message")].push_back(grant);
    table.allowed_commands[command_key("opener", "open_url")].push_back(local_grant(kSettingsScopeId));
    table.command_scopes[kSettingsScopeId] = url_scope({"x-apple.systempreferences:*", "mailto:*"});
    table.global_scopes["opener"] = url_scope({"mailto:*", "tel:*", "http://*", "https://*"});
    return table;
}

std::string kebab(std::string_view command) {
    std::string text(command);
    for (char& c : text)
        if (c == '_') c = '-';
    return text;
}

PermissionManifest manifest_for(const NamespaceCommands& group, const CapabilityTable& table) {
    PermissionManifest manifest{.name_space = std::string(group.manifest)};
    for (auto command : group.commands) {
        const auto name = kebab(command);
        manifest.permissions.push_back({"allow-" + name, {std::string(command)}, {}});
        manifest.permissions.push_back({"deny-" + name, {}, {std::string(command)}});
        manifest.default_permissions.push_back("allow-" + name);
    }
    if (group.name_space == "opener") manifest.default_scope = table.global_scopes.at("opener");
    return manifest;
}

std::vector<PermissionManifest> manifests(const CapabilityTable& table) {
    std::vector<PermissionManifest> all;
    for (const auto& group : kAllowed) all.push_back(manifest_for(group, table));
    for (auto name : kManifestsWithoutCommands) all.push_back({.name_space = std::string(name)});
    // "core" bundles the defaults of the core modules.
    auto& core = all[all.size() - kManifestsWithoutCommands.size()];
    for (const auto& group : kAllowed)
        if (group.manifest.starts_with("core:"))
            core.default_permissions.push_back(std::string(group.manifest) + ":default");
    std::ranges::sort(all, {}, &PermissionManifest::name_space);
    return all;
}

}  // namespace

CapabilityTables builtin_capability_tables() {
    auto table = resolved_table();
    auto all = manifests(table);
    return {std::move(all), std::move(table)};
}

}  // namespace app_context
