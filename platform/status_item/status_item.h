// A status item (tray icon) of the desktop: an icon with a tooltip, an optional title and a menu,
// and the pointer activity over it. Two back-ends, chosen at run time:
//   - StatusNotifierItem over the session bus (`sni_status_item.cpp`), with its menu exported as
//     `com.canonical.dbusmenu`: used when a StatusNotifierWatcher owns its name on the bus;
//   - the XEmbed system tray of the X display (`xembed_status_item.cpp`), a GTK plug docked into
//     the tray manager, with the menu shown as a GTK popup menu: used otherwise.
// Everything here runs on the main thread (the one running the GLib default main context); the
// callbacks are called there too, from the main loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform::status_item {

// Straight (not premultiplied) RGBA, 4 bytes a pixel, rows top to bottom, no padding.
struct Pixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

enum class EntryKind { Item, Check, Separator, Submenu };

// One menu entry. Labels are plain text: no mnemonic, no markup.
struct MenuEntry {
    EntryKind kind = EntryKind::Item;
    std::string id;     // handed back when the entry is chosen
    std::string label;
    bool enabled = true;
    bool checked = false;  // Check entries
    // Shown beside the label, keys joined with "+": "CmdOrCtrl+Shift+R". Empty: none.
    std::string accelerator;
    std::vector<MenuEntry> children;  // Submenu entries
};
using MenuEntries = std::vector<MenuEntry>;

struct Appearance {
    std::string id;
    std::optional<Pixels> icon;
    std::optional<std::string> tooltip;
    std::optional<std::string> title;
    std::optional<MenuEntries> menu;
    bool menu_on_left_click = true;
    bool menu_on_right_click = true;
};

enum class Button { Left, Right, Middle };
enum class ButtonState { Up, Down };
enum class PointerKind { Click, Enter, Move, Leave };

// Pointer activity over the item, in physical pixels of the screen (origin top left). `rect` is
// the item's own area where the back-end knows it, zeros where it does not.
struct Pointer {
    PointerKind kind = PointerKind::Click;
    double x = 0;
    double y = 0;
    std::uint32_t rect_width = 0;
    std::uint32_t rect_height = 0;
    double rect_x = 0;
    double rect_y = 0;
    Button button = Button::Left;        // Click only
    ButtonState state = ButtonState::Up;  // Click only
};

struct Callbacks {
    std::function<void(const Pointer&)> pointer;
    std::function<void(const std::string& entry_id)> menu_entry;
};

// One shown item; destroying it takes it off the desktop.
class StatusItem {
public:
    virtual ~StatusItem() = default;
    virtual base::Status set_icon(const std::optional<Pixels>& icon) = 0;
    virtual void set_tooltip(const std::optional<std::string>& tooltip) = 0;
    virtual void set_title(const std::optional<std::string>& title) = 0;
    virtual void set_menu(const std::optional<MenuEntries>& menu) = 0;
    virtual void set_menu_clicks(bool on_left, bool on_right) = 0;
    // The desktop shows the menu itself on any click and the item gets no click of its own.
    // False when the back-end cannot do that (nothing changed then).
    virtual bool set_native_menu(bool enabled) = 0;
};

// The back-end the desktop offers: StatusNotifierItem when a watcher is on the session bus, the
// XEmbed tray otherwise.
base::Result<std::unique_ptr<StatusItem>> create_status_item(const Appearance& appearance,
                                                             Callbacks callbacks);
// One back-end by name, for tests and for callers that know what they want.
base::Result<std::unique_ptr<StatusItem>> create_sni_item(const Appearance& appearance,
                                                          Callbacks callbacks);
base::Result<std::unique_ptr<StatusItem>> create_xembed_item(const Appearance& appearance,
                                                             Callbacks callbacks);
// True when a StatusNotifierWatcher owns its name on the session bus.
bool status_notifier_watcher_present();

}  // namespace platform::status_item
