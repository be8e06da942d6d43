// Status items (tray icons): a builder, and TrayIcon, the handle of one item. An item is shown
// through the bound desktop back-end (glimbar/backend.h) and may be hidden and shown again; its
// attributes are kept while it is hidden and take effect when it is shown. Pointer activity over
// it reaches TrayIconEvent's handler, choices in its menu MenuEvent's handler, on the main thread.
//
// Every operation belongs on the main thread (the process's first thread, which runs the GLib
// main loop); making the item refuses any other with NotMainThread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "glimbar/error.h"
#include "glimbar/event.h"
#include "glimbar/icon.h"
#include "glimbar/tray_icon_id.h"
#include "platform/status_item/status_item.h"

namespace glimbar {

// The menu object of an item: plain entries, their labels shown as written.
using Menu = platform::status_item::MenuEntries;
using MenuItem = platform::status_item::MenuEntry;
using MenuItemKind = platform::status_item::EntryKind;

struct TrayIconAttributes {
    std::optional<std::string> tooltip;
    std::optional<std::string> title;
    std::optional<Icon> icon;
    std::optional<Menu> menu;
    std::optional<std::filesystem::path> temp_dir_path;  // kept; no back-end here needs files
    // Kept for callers that ask for it; the desktops served here draw every icon as given.
    bool icon_is_template = false;
    bool menu_on_left_click = true;
    bool menu_on_right_click = true;
};

class TrayIcon;

class TrayIconBuilder {
public:
    // The default id: "<pid>-<n>", n counting the builders of this process from 1.
    TrayIconBuilder();

    TrayIconBuilder with_id(std::string id) &&;
    TrayIconBuilder with_icon(Icon icon) &&;
    TrayIconBuilder with_menu(Menu menu) &&;
    TrayIconBuilder with_tooltip(std::string tooltip) &&;
    TrayIconBuilder with_title(std::string title) &&;
    TrayIconBuilder with_temp_dir_path(std::filesystem::path path) &&;
    TrayIconBuilder with_icon_as_template(bool is_template) &&;
    TrayIconBuilder with_menu_on_left_click(bool enabled) &&;

    const TrayIconId& id() const { return id_; }
    const TrayIconAttributes& attributes() const { return attributes_; }

    Result<TrayIcon> build() &&;

private:
    TrayIconId id_;
    TrayIconAttributes attributes_;
};

// Copies share the item; the last one dropped takes it off the desktop.
class TrayIcon {
public:
    const TrayIconId& id() const;

    // An icon is shown as given; none clears it. On failure the stored icon is unchanged.
    Result<void> set_icon(std::optional<Icon> icon);
    Result<void> set_icon_with_as_template(std::optional<Icon> icon, bool is_template);
    void set_icon_as_template(bool is_template);
    void set_menu(std::optional<Menu> menu);
    void set_tooltip(std::optional<std::string> tooltip);
    void set_title(std::optional<std::string> title);
    // False takes the item off the desktop; true puts it back (NotMainThread, OsError).
    Result<void> set_visible(bool visible);
    void set_show_menu_on_left_click(bool enabled);
    // The desktop shows the menu itself on a click, and the item reports no clicks. Where the
    // back-end cannot do that the request is dropped and the flag reads false; on a hidden item
    // it is kept and tried again when the item is shown.
    void set_native_menu(bool enabled);

    bool is_visible() const;
    bool native_menu() const;
    const TrayIconAttributes& attributes() const;

    struct Inner;

private:
    friend class TrayIconBuilder;
    explicit TrayIcon(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
    std::shared_ptr<Inner> inner_;
};

// True on the process's first thread, the one the desktop's main loop runs on.
bool on_main_thread();

}  // namespace glimbar
