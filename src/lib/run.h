// The desktop program's start-up: assembles the application on the shell and hands the main
// thread to its event loop, which ends the process itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_context/asset_table.h"
#include "app_context/settings.h"
#include "base/result.h"
#include "platform/hotkeys/global_shortcuts.h"
#include "platform/http/transport.h"
#include "platform/shell/shell.h"
#include "tray/build.h"

namespace lib {

// What the program's main binds besides the recording engine.
struct ProgramBindings {
    // Asks the desktop's launcher to pick up a new version's icon after an upgrade.
    std::function<void()> restart_launcher;
    // The transport crash reports go through.
    std::shared_ptr<platform::http::Agent> crash_report_agent;
    // The transport the updater checks and downloads through.
    std::shared_ptr<platform::http::Agent> update_agent;
    // The hosts the front end talks to and the key updates are signed with.
    app_context::ContextSettings context_settings;
    // The embedded front end every window loads.
    std::shared_ptr<const app_context::AssetTable> front_end;
    // The desktop's global shortcuts, made on the main thread.
    std::function<base::Result<std::shared_ptr<platform::hotkeys::GlobalShortcuts>>(const platform::shell::App&)>
        global_shortcuts;
    // The tray's clipboard, dialog and menus.
    tray::Desktop tray_desktop;
};

// `command_line` is the whole command line, program name first. Never returns: the process ends
// with the event loop's exit status (101 when start-up cannot go on).
[[noreturn]] void run(std::vector<std::string> command_line, const ProgramBindings& bindings);

}  // namespace lib
