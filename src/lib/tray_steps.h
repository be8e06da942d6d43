// The tray's steps in the program's start-up: the status item with the program's own captures
// and main window, and the tray's accelerators refreshed when the hotkeys change.
#pragma once

#include "base/result.h"
#include "platform/shell/shell.h"
#include "tray/build.h"

namespace lib {

// Main thread, after the hotkeys are registered: builds the tray, then marks the main window as
// visible in it. Fails only when the status item cannot be made.
base::Status build_program_tray(const platform::shell::App& app, const tray::Desktop& desktop);

// Rebuilds the tray's menu (new accelerators); nothing before the tray is built. Any thread.
void refresh_tray(const platform::shell::App& app);

}  // namespace lib
