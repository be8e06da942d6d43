// The tray's three menus as plain data, built from a snapshot of the tray state and the hotkey
// rows; the status-item back-ends turn them into native menus. Labels are plain text: no
// mnemonics, no markup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hotkey_config/state.h"
#include "tray/state.h"

namespace tray {

struct MenuItem {
    std::string id;
    std::string label;
    bool enabled = true;
    std::optional<std::string> accelerator;  // "Cmd+Shift+1"
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};
struct CheckItem {
    std::string id;
    std::string label;
    bool enabled = true;
    bool checked = false;
    friend bool operator==(const CheckItem&, const CheckItem&) = default;
};
struct Separator {
    friend bool operator==(const Separator&, const Separator&) = default;
};
struct Submenu;
using MenuEntry = std::variant<MenuItem, CheckItem, Separator, Submenu>;
struct Submenu {
    std::string label;
    bool enabled = true;
    std::vector<MenuEntry> items;
    friend bool operator==(const Submenu&, const Submenu&);
};
using Menu = std::vector<MenuEntry>;

// At most `limit` Unicode scalar values: longer text keeps limit − 1 and gets "…".
std::string truncate_label(std::string_view text, size_t limit);
// "m:ss" with unbounded minutes: 65000 → "1:05", 62 min 5 s → "62:05".
std::string format_duration(uint64_t ms);
// "Cmd+Shift+1" from {"Super","Shift"} and "Digit1"; none when a modifier name is unknown.
std::optional<std::string> format_accelerator(const std::vector<std::string>& mods, std::string_view code);

// Signed out: a running recording's stop first, then sign-in, the main window's Show/Hide, start at
// login and quit. Whatever the account, the user can stop a recording and get the window back.
Menu signed_out_menu(const TrayStateInner& state, bool autostart_enabled, uint64_t now_ms);
// The recording variant while `recording_kind` is present, else the idle one with the hotkeys'
// accelerators (rows that are enabled, "ok" and have a key; a later row for a leaf id wins).
Menu signed_in_menu(const TrayStateInner& state, const std::vector<hotkey_config::HotkeyBindingStatus>& hotkeys,
                    bool autostart_enabled, uint64_t now_ms);

}  // namespace tray
