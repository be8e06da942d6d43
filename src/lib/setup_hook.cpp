#include "lib/setup_hook.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "base/log_text.h"
#include "app_context/app_context.h"
#include "audio_only/macos/stale_artifacts.h"
#include "capture_validation/launch.h"
#include "commands/app_dirs.h"
#include "commands/capture_launcher.h"
#include "hotkey_config/bindings_file.h"
#include "hotkey_config/state.h"
#include "lib/dock_refresh.h"
#include "lib/fire_capture.h"
#include "lib/main_page.h"
#include "lib/main_window.h"
#include "lib/tray_steps.h"
#include "lib/recording_windows.h"
#include "hotkey_config/registration.h"
#include "mivo_defaults/store.h"
#include "telemetry/telemetry.h"

namespace lib {
namespace {

void clear_stale_audio_files() {
    // Located, not created: a first start has nothing to clear.
    auto data_dir = commands::locate_app_data_dir();
    if (!data_dir) return;
    if (const auto deleted = audio_only::macos::prune_stale_artifacts(*data_dir); deleted > 0)
        telemetry::breadcrumb("audio_only_artifact_reaper", telemetry::Level::Info,
                              "deleted " + std::to_string(deleted) + " stale native audio artifacts");
}

// Registers the loaded bindings; the shortcuts stay managed so the hotkey commands can register
// new bindings later. Without a back-end they are managed all the same: every enabled binding then
// says why it does not work, and the commands answer as always.
void register_hotkeys(const platform::shell::App& app, const SetupHookSettings& settings) {
    auto state = app.state<hotkey_config::HotkeyState>();
    if (!state) return;
    base::Result<std::shared_ptr<platform::hotkeys::GlobalShortcuts>> shortcuts =
        base::fail("no shortcut back-end on this system");
    if (settings.global_shortcuts) shortcuts = settings.global_shortcuts(app);
    if (!shortcuts) {
        base::log_line("[hotkey] global shortcuts unavailable: ", shortcuts.error());
        shortcuts = hotkey_config::unavailable_shortcuts(shortcuts.error());
    }
    hotkey_config::ShortcutRegistrar registrar{
        *shortcuts, [app](const std::string& leaf) { fire_capture(app, leaf); }, [app] { refresh_tray(app); }};
    hotkey_config::register_all(*state, *registrar.shortcuts, registrar.fire, std::cerr);
    app.manage(std::move(registrar));
}

// The recording windows' pages load in the main window's web process, and the camera overlay's
// sets up that process's media stack as it loads (seconds on a busy machine, during which the
// process runs nothing else): loaded at once, they held back the main page's first paint and its
// first answers, and with them a shortcut pressed at start. So the windows are built here and their
// pages loaded once the main page has said it is ready. A recording held from start is handed over
// then and may show its controls and camera before their pages listen: the controls' page is told
// again once it does (commands/recorder_controls_replay.h), the camera's asks whether it is shown.
// The blank validation page never says it is ready, and the validation shows the camera overlay
// itself: there they load at once.
base::Status build_recording_windows_in_turn(const platform::shell::App& app) {
    // WebKit's fake camera for the camera overlay where the machine has none (MIVOR_CAMERA=mock),
    // for the camera leaf as for the capture validation.
    const platform::shell::MediaCaptureOptions media{.mock_devices = capture_validation::mock_camera_asked()};
    const bool validation = main_start_page(std::getenv(kValidationModeVariable)) != main_start_page(nullptr);
    if (auto built = build_recording_windows(app, media, !validation); !built) return built;
    if (!validation) after_main_page_first_ready(app, [app] { load_recording_pages(app); });
    return {};
}

}  // namespace

base::Status run_setup_hook(const platform::shell::App& app, const SetupHookSettings& settings) {
    const auto config_dir = commands::locate_app_config_dir();
    refresh_macos_dock_on_upgrade(config_dir, app_context::kVersion, settings.restart_launcher);
    clear_stale_audio_files();
    if (!app.window_by_label(kMainWindowLabel)) {
        auto built = build_main_window(app);
        if (!built) return base::fail("build main window: ", built.error());
    }
    if (auto built = build_recording_windows_in_turn(app); !built) return built;
    // fire_capture opens the capture launcher through this seam.
    app.manage(CaptureLauncher{commands::show_capture_launcher_for});

    const auto bindings = hotkey_config::load(config_dir, std::cerr);
    app.manage_in_place<hotkey_config::HotkeyState>(hotkey_config::pending_rows(bindings));
    register_hotkeys(app, settings);
    if (auto tray = build_program_tray(app, settings.tray_desktop); !tray) return tray;

    app.manage_in_place<mivo_defaults::Store>(mivo_defaults::load(config_dir));
    if (settings.spawn_capture_validation) settings.spawn_capture_validation(app);
    return {};
}

}  // namespace lib
