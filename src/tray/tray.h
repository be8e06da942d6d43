// The running tray: its state, and what it acts through. The changes the rest of the program
// makes (recently shared mivos, sign-in, uploads, the main window's visibility, recordings) each
// update the state and rebuild the menu from a fresh snapshot; menu choices are handled here.
//
// Threads: every function runs on the main thread, except refresh and rebuild_menu, which the
// blink thread also calls (the menu is built there and set on the main thread by the binding).
// The TrayState lock is held only to read or change the record, never while a menu is built or a
// service is called.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "hotkey_config/state.h"
#include "tray/icons.h"
#include "tray/indicator.h"
#include "tray/menus.h"
#include "tray/state.h"

namespace tray {

inline constexpr std::string_view kTrayId = "main";
inline constexpr std::string_view kTooltip = "Mivor";
inline constexpr std::string_view kOpenSettingsEvent = "tray:open-settings";
inline constexpr std::string_view kOpenShortcutsEvent = "tray:open-shortcuts";
inline constexpr std::string_view kSignOutEvent = "tray:sign-out";

// What the tray acts through; bound to the application by tray::build, to fakes by tests. Main
// thread unless said otherwise.
struct TrayServices {
    // The status item's menu; any thread (the binding hands it to the main thread).
    std::function<void(const Menu&)> set_menu;
    // The status item's icon; false when there is no item.
    std::function<bool(IconKind)> set_icon;
    // Runs a task on the main thread and waits for it (the blink thread's icon changes).
    std::function<void(std::function<void()>)> on_main_thread;
    // Hands a capture leaf id to the front end (or opens the capture launcher).
    std::function<void(const std::string& leaf_id)> fire_capture;
    // The main window: visible to the user, shown and focused, hidden.
    std::function<base::Result<bool>()> user_visible;
    std::function<base::Status()> show_main;
    std::function<base::Status()> hide_main;
    // The main window exists; ensure_main_window builds it again when it is gone (false when that
    // fails too).
    std::function<bool()> main_window_exists;
    std::function<bool()> ensure_main_window;
    // An event with a null payload to the web content.
    std::function<base::Status(std::string_view event)> emit;
    std::function<base::Status(const std::string& text)> write_clipboard;
    // Start at login; any thread.
    std::function<base::Result<bool>()> autostart_enabled;
    std::function<base::Status(bool enabled)> set_autostart;
    // The hotkey rows for the accelerators (empty without hotkey state); any thread.
    std::function<std::vector<hotkey_config::HotkeyBindingStatus>()> hotkeys;
    // The quit flow.
    std::function<void()> request_quit;
    const base::Clock* clock = &base::system_clock();
    base::Sleeper* sleeper = &base::real_sleeper();
};

// Registered as the application's managed state by tray::build; lives to the end of the process.
struct Tray {
    std::shared_ptr<TrayState> state = std::make_shared<TrayState>();
    TrayServices services;
};

// Milliseconds since the Unix epoch (0 before it).
uint64_t now_ms(const base::Clock& clock);

// The menu for a snapshot: signed in (idle or recording) or signed out, with the start-at-login
// check mark as the desktop has it now (a failing query leaves it unchecked).
Menu menu_for(const Tray& tray, const TrayStateInner& snapshot);
void rebuild_menu(const Tray& tray, const TrayStateInner& snapshot);
void refresh(const Tray& tray);

// A menu choice, by its entry's id.
void handle_menu_event(const Tray& tray, std::string_view id);
// An icon's right click (on release) shows the main window; everything else is left to the menu.
void handle_right_click(const Tray& tray);

// "mivo.copy_recent.<n>": n, read as an unsigned decimal (an optional leading "+"), or none.
std::optional<size_t> recent_index(std::string_view id);
// The label a shared mivo is shown with: the given one unless absent or blank, else "Mivo " and
// the link's last non-empty path segment, else "Mivo".
std::string mivo_label(std::string_view url, const std::optional<std::string>& label);

void record_mivo(const Tray& tray, const std::string& url, const std::optional<std::string>& label);
void forget_mivo(const Tray& tray, const std::string& url);
void update_auth(const Tray& tray, bool signed_in);
void set_uploading(const Tray& tray, bool uploading);
void set_window_visible(const Tray& tray, bool visible);
bool is_recording(const Tray& tray);
// A kind starts the recording indicator ("Screen" is the caller's default), none stops it.
void set_recording_kind(const std::shared_ptr<Tray>& tray, std::optional<std::string> kind);

// The indicator's services over the tray's own.
IndicatorServices indicator_services(const std::shared_ptr<Tray>& tray);

}  // namespace tray
