/*
 * Builds the tray menus as data. signed_in_menu picks the recording layout while recording_kind is
 * set, else the idle layout. The idle layout gets accelerator text from the hotkey rows through
 * accelerators and format_accelerator, and its link labels are shortened by truncate_label.
 * stop_item shows the elapsed time through format_duration.
 */
#include "tray/menus.h"

#include <map>

#include "base/utf8.h"

namespace tray {

bool operator==(const Submenu& a, const Submenu& b) {
    // Compares the nested entries too, through the variant's own equality.
    return a.label == b.label && a.enabled == b.enabled && a.items == b.items;
}

std::string truncate_label(std::string_view text, size_t limit) {
    // Text at or under the limit passes unchanged. A 40-scalar label with limit 32 keeps 31
    // scalars plus "…", which makes 32.
    if (base::utf8::count_scalars(text) <= limit) return std::string(text);
    // Handled first because limit − 1 would wrap around for an unsigned zero.
    if (limit == 0) return "…";
    return std::string(base::utf8::truncate_scalars(text, limit - 1)) + "…";
}

std::string format_duration(uint64_t ms) {
    // Minutes are not wrapped into hours. For example, 9000 ms gives "0:09".
    const uint64_t seconds = (ms / 1000) % 60;
    return std::to_string(ms / 60000) + ":" + (seconds < 10 ? "0" : "") + std::to_string(seconds);
}

std::optional<std::string> format_accelerator(const std::vector<std::string>& mods, std::string_view code) {
    std::string text;
    for (const auto& m : mods) {
        // Every Super/Command alias is written as "Cmd", and the modifiers keep their given order.
        // An unknown name yields none, so that item shows no key.
        if (m == "Cmd" || m == "Win" || m == "Meta" || m == "Super" || m == "Command") text += "Cmd+";
        else if (m == "Alt" || m == "Option") text += "Alt+";
        else if (m == "Ctrl" || m == "Control") text += "Ctrl+";
        else if (m == "Shift") text += "Shift+";
        else return std::nullopt;
    }
    // "Digit1" becomes "1" and "KeyA" becomes "A"; other codes such as "F5" pass unchanged.
    if (code.size() > 4 && code.starts_with("Digit")) code.remove_prefix(5);
    else if (code.size() >= 3 && code.starts_with("Key")) code.remove_prefix(3);
    return text + std::string(code);
}

namespace {

CheckItem autostart_item(bool enabled) { return CheckItem{"autostart", "Start at login", true, enabled}; }
// No key is shown for quitting: a tray menu's item keys do nothing on this desktop (the panel
// draws them, nobody binds them), and a global Control+Q would take the key from every program.
MenuItem quit_item() { return MenuItem{"quit", "Quit Mivor"}; }
MenuItem toggle_item(bool visible) { return MenuItem{"window.toggle", visible ? "Hide Mivor" : "Show Mivor"}; }

// Keyed by leaf id, which is also the menu item id that capture looks up.
std::map<std::string, std::string> accelerators(const std::vector<hotkey_config::HotkeyBindingStatus>& rows) {
    std::map<std::string, std::string> by_leaf;
    for (const auto& row : rows) {
        if (!row.binding.enabled || row.status != "ok" || row.binding.code.empty()) continue;
        if (auto text = format_accelerator(row.binding.mods, row.binding.code)) by_leaf[row.binding.leaf_id] = *text;
    }
    return by_leaf;
}

MenuItem stop_item(const TrayStateInner& s, uint64_t now_ms) {
    // Clamped to 0 when the clock reads earlier than the start, because unsigned subtraction would
    // wrap.
    const uint64_t elapsed = now_ms > s.recording_started_ms ? now_ms - s.recording_started_ms : 0;
    // Requires recording_kind to be present. A kind "video" started 65000 ms ago gives "Stop
    // Recording (video · 1:05)".
    return MenuItem{"recording.stop", "Stop Recording (" + *s.recording_kind + " \u00b7 " + format_duration(elapsed) + ")"};
}

Menu recording_menu(const TrayStateInner& s, uint64_t now_ms) {
    return {stop_item(s, now_ms), Separator{}, toggle_item(s.window_visible), Separator{}, quit_item()};
}

Menu idle_menu(const TrayStateInner& s, const std::vector<hotkey_config::HotkeyBindingStatus>& hotkeys,
               bool autostart_enabled) {
    const auto keys = accelerators(hotkeys);
    // The accelerator is set only when a usable hotkey row exists for this id.
    const auto capture = [&](std::string id, std::string label) {
        auto found = keys.find(id);
        return MenuItem{std::move(id), std::move(label), true,
                        found == keys.end() ? std::nullopt : std::optional(found->second)};
    };
    Menu menu;
    // Disabled, so it only informs the user.
    if (s.uploading) {
        menu.push_back(MenuItem{"uploading.placeholder", "Uploading mivo\u2026", false});
        menu.push_back(Separator{});
    }
    menu.push_back(capture("mivo.new_menu", "New Mivo..."));
    menu.push_back(Separator{});
    menu.push_back(capture("image.capture.full_screen", "Screenshot"));
    menu.push_back(capture("image.capture.window", "Screenshot Window\u2026"));
    menu.push_back(capture("image.capture.region", "Screenshot Region\u2026"));
    menu.push_back(Separator{});
    menu.push_back(capture("video.capture", "Record Screen"));
    menu.push_back(capture("video.capture.window", "Record Window\u2026"));
    menu.push_back(capture("video.capture.region", "Record Region\u2026"));
    menu.push_back(capture("meeting.capture", "Record Meeting\u2026"));
    menu.push_back(capture("video.camera", "Record Camera"));
    menu.push_back(Separator{});
    menu.push_back(capture("audio.capture", "Voice Note"));
    // The separator is added only when a copy-link item or the recent submenu follows.
    if (s.last || s.recent.size() > 1) menu.push_back(Separator{});
    if (s.last) menu.push_back(MenuItem{"mivo.copy_last", "Copy Link \u2014 " + truncate_label(s.last->label, 32)});
    // The submenu starts at recent[1] and appears only when it would have at least one item. Each
    // item id carries its index into `recent`, for example mivo.copy_recent.2.
    if (s.recent.size() > 1) {
        Submenu recent{"Recent Mivos", true, {}};
        for (size_t i = 1; i < s.recent.size(); ++i)
            recent.items.push_back(MenuItem{"mivo.copy_recent." + std::to_string(i), truncate_label(s.recent[i].label, 36)});
        menu.push_back(std::move(recent));
    }
    menu.push_back(Separator{});
    menu.push_back(toggle_item(s.window_visible));
    menu.push_back(MenuItem{"open.settings", "Settings\u2026"});
    menu.push_back(MenuItem{"open.shortcuts", "Shortcuts\u2026"});
    menu.push_back(autostart_item(autostart_enabled));
    menu.push_back(Separator{});
    menu.push_back(MenuItem{"sign_out", "Sign Out"});
    menu.push_back(Separator{});
    menu.push_back(quit_item());
    return menu;
}

}  // namespace

Menu signed_out_menu(const TrayStateInner& state, bool autostart_enabled, uint64_t now_ms) {
    Menu menu;
    // The stop item leads the menu here too, so a recording can be stopped while signed out.
    if (state.recording_kind) {
        menu.push_back(stop_item(state, now_ms));
        menu.push_back(Separator{});
    }
    menu.push_back(MenuItem{"sign_in", "Sign In\u2026"});
    menu.push_back(Separator{});
    menu.push_back(toggle_item(state.window_visible));
    menu.push_back(autostart_item(autostart_enabled));
    menu.push_back(Separator{});
    menu.push_back(quit_item());
    return menu;
}

Menu signed_in_menu(const TrayStateInner& state, const std::vector<hotkey_config::HotkeyBindingStatus>& hotkeys,
                    bool autostart_enabled, uint64_t now_ms) {
    // The recording layout replaces the whole idle menu, including the capture items.
    if (state.recording_kind) return recording_menu(state, now_ms);
    return idle_menu(state, hotkeys, autostart_enabled);
}

}  // namespace tray
