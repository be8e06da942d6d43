/*
 * Builds the camera overlay and the recorder controls from their commands' options, sharing the
 * main window's web process. Page loads can be put off until load_recording_pages. Both functions
 * walk the same two option sets, so each window is found again by the label it was built with.
 */
#include "lib/recording_windows.h"

#include "commands/camera_overlay.h"
#include "commands/recorder_controls.h"
#include "commands/recorder_controls_replay.h"
#include "lib/main_window.h"

namespace lib {

base::Status build_recording_windows(const platform::shell::App& app, platform::shell::MediaCaptureOptions media,
                                     bool load_later) {
    for (auto options : {commands::camera_overlay_window_options(), commands::recorder_controls_window_options()}) {
        // An existing window is skipped. A repeat call builds only the missing window and does not
        // hook replay a second time.
        if (app.window_by_label(options.label)) continue;
        // Hidden most of the time: a page in the main window's web process, not a process of its own.
        options.share_process_with = std::string(kMainWindowLabel);
        options.load_later = load_later;
        auto built = app.create_window(options);
        if (!built) return base::fail("build ", options.label, " window: ", built.error());
        (void)platform::shell::enable_media_capture(app, *built, media);
        // Replay and hide-on-stop are hooked only for the controls window, right after it is
        // built. With load_later this happens before its page loads.
        if (options.label == commands::kRecorderControlsLabel) {
            commands::replay_to_late_controls_page(app, *built);
            commands::hide_controls_on_their_stop(app);
        }
    }
    return {};
}

void load_recording_pages(const platform::shell::App& app) {
    // A window that is absent is skipped, and load failures are ignored.
    for (const auto& options : {commands::camera_overlay_window_options(), commands::recorder_controls_window_options()})
        if (auto window = app.window_by_label(options.label)) (void)app.load_page(*window);
}

}  // namespace lib
