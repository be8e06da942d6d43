// The tray in the running program: tray::build makes the status item and registers the tray and
// its quit flow as the application's managed state; the entry points below find them there. Each
// does nothing when the tray is not built (yet).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json/value.h"
#include "base/result.h"
#include "platform/shell/shell.h"
#include "glimbar/tray_icon.h"
#include "tray/tray.h"

namespace tray {

// What the tray needs of the desktop, bound by the program's main.
struct Desktop {
    // Puts text on the clipboard. Main thread.
    std::function<base::Status(const std::string& text)> write_clipboard;
    // Asks a question with the given buttons without waiting; `answer` gets the chosen label, or
    // none when the dialog was closed otherwise. Main thread.
    std::function<void(const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                       std::function<void(std::optional<std::string>)> answer)>
        ask;
    // Builds a menu with the desktop's toolkit and drops it (the start-up smoke check). Main thread.
    std::function<base::Status(const glimbar::Menu&)> make_menu;
};

struct BuildSettings {
    Desktop desktop;
    // Hands a capture leaf id to the front end (lib::fire_capture).
    std::function<void(const platform::shell::App&, const std::string& leaf_id)> fire_capture;
    // The main window, built again when it is gone; false when that fails.
    std::function<bool(const platform::shell::App&)> ensure_main_window;
    // Sends one of the tray's requests (settings, shortcuts, sign-out) to the main page, held
    // until that page can hear it (lib::send_to_main_page); unset, it is emitted at once.
    std::function<void(const platform::shell::App&, std::string_view event)> send_to_main;
    // How long "Quit Anyway" waits for the recording to be finalised.
    std::chrono::milliseconds finalize_wait{60'000};
};

// Main thread, once, after the hotkeys are registered. Registers the tray state (kept even when a
// later step fails), the quit flow and the main window's TrayView, then shows the status item
// "main" with the idle icon, the tooltip "Mivor" and the signed-out menu.
base::Status build(const platform::shell::App& app, const BuildSettings& settings);

// The built tray, or null.
std::shared_ptr<Tray> find(const platform::shell::App& app);

// The user's quit: exits with status 0 when nothing would be lost, otherwise asks. Always true:
// the exit pending in the run-event handler is prevented, and the flow exits by itself.
bool request_quit(const platform::shell::App& app);
// True once the user confirmed a quit (nothing at stake, or "Quit Anyway"): the exit the quit
// flow then requests passes even while a recording it could not finalise in time still runs.
bool quit_confirmed(const platform::shell::App& app);

// Stops and saves a running recording (waiting at most as long as "Quit Anyway" does), then exits
// with status 0. For SIGINT and SIGTERM, where nobody may answer the quit dialog.
void save_and_exit(const platform::shell::App& app);

// The start-up smoke check on Ready: writes its receipt (compact JSON) to `path`, then quits
// through the quit flow, or exits with status 1 when the check or the write failed.
void write_startup_smoke_receipt(const platform::shell::App& app, const std::string& path);

}  // namespace tray
