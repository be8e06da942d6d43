// The setup hook: what the program does once on the main thread when the event loop is ready,
// before the run-event handler sees Ready.
#pragma once

#include <functional>
#include <memory>

#include "base/result.h"
#include "platform/hotkeys/global_shortcuts.h"
#include "platform/shell/shell.h"
#include "tray/build.h"

namespace lib {

struct SetupHookSettings {
    // Asks the desktop's launcher to pick up a new version's icon; the program binds it.
    std::function<void()> restart_launcher;
    // The desktop's global shortcuts, made on the main thread; none leaves the bindings
    // unregistered (their rows say why).
    std::function<base::Result<std::shared_ptr<platform::hotkeys::GlobalShortcuts>>(const platform::shell::App&)>
        global_shortcuts;
    // The desktop services of the tray (clipboard, dialog, menus).
    tray::Desktop tray_desktop;
    // The last step: starts the capture validation when the program was asked for it.
    std::function<void(const platform::shell::App&)> spawn_capture_validation;
};

// In order: the launcher refresh after an upgrade; stale audio-only files cleared from the data
// folder (a breadcrumb "audio_only_artifact_reaper" when any went); the main window (fatal);
// the hotkey bindings loaded into the managed HotkeyState and registered as global shortcuts; the
// tray (fatal); the recording defaults loaded into the managed mivo_defaults::Store. The two
// recording windows (camera overlay, recorder controls) are built hidden right after the main
// window; their pages load once the main page has first said it is ready, or at once where the main
// page is the blank validation page. State that is already managed is kept. Only the main window,
// the two recording windows and the tray can fail the hook; every other step goes on past its own
// failure.
base::Status run_setup_hook(const platform::shell::App& app, const SetupHookSettings& settings);

}  // namespace lib
