// mivor: the desktop recorder. Shows its main window and records the screen, a window or a
// region with the microphone and the computer's audio.
//
//   mivor [LINK...]      start, or hand the links to the mivor already running
//   mivor --help | --version
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assets/embedded_table.h"
#include "front_end.h"
#include "lib/command_line.h"
#include "lib/run.h"
#include "platform/http/transport.h"
#include "platform/hotkeys/global_shortcuts.h"
#include "platform_bindings/backend.h"
#include "platform_bindings/bindings.h"
#include "platform_bindings/permissions_bindings.h"
#include "platform_bindings/tray_bindings.h"
#include "platform_bindings/upload_bindings.h"
#include "update_channel.h"

int main(int argc, char** argv) {
    const std::vector<std::string> command_line(argv, argv + argc);
    // Answered before anything opens the display or claims the session bus name.
    const auto launch = lib::read_command_line({command_line.begin() + 1, command_line.end()});
    switch (launch.action) {
        case lib::LaunchAction::Help: return std::fputs(lib::usage_text().c_str(), stdout) < 0;
        case lib::LaunchAction::Version: return std::fputs(lib::version_text().c_str(), stdout) < 0;
        case lib::LaunchAction::Misuse: std::fputs(lib::misuse_text(launch.option).c_str(), stderr); return 2;
        case lib::LaunchAction::Run: break;
    }
    // The composition root: the recording engine on this machine's capture and media stack.
    platform_bindings::bind_recording_engine();
    platform_bindings::bind_status_items();
    platform_bindings::bind_backend();
    platform_bindings::bind_uploads_and_keychain();
    platform_bindings::bind_permissions();
    auto channel = mivor_program::update_channel();
    lib::run(command_line, {
        // X11 desktops have no launcher that caches a program's icon across upgrades.
        .restart_launcher = [] {},
        .crash_report_agent = platform::http::make_curl_agent(),
        .update_agent = std::move(channel.agent),
        .context_settings = std::move(channel.settings),
        .front_end = std::make_shared<const assets::EmbeddedTable>(assets::embedded::front_end()),
        // Key grabs on the root window; a pressed shortcut's capture runs on the main thread.
        .global_shortcuts = [](const platform::shell::App& app) {
            return platform::hotkeys::make_x11_global_shortcuts(
                [app](std::function<void()> task) { (void)app.post(std::move(task)); });
        },
        .tray_desktop = platform_bindings::tray_desktop(),
    });
}
