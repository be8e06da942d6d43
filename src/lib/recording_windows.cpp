#include "lib/recording_windows.h"

#include "commands/camera_overlay.h"
#include "commands/recorder_controls.h"
#include "lib/main_window.h"

namespace lib {

base::Status build_recording_windows(const platform::shell::App& app, platform::shell::MediaCaptureOptions media) {
    for (auto options : {commands::camera_overlay_window_options(), commands::recorder_controls_window_options()}) {
        if (app.window_by_label(options.label)) continue;
        // Hidden most of the time: a page in the main window's web process, not a process of its own.
        options.share_process_with = std::string(kMainWindowLabel);
        auto built = app.create_window(options);
        if (!built) return base::fail("build ", options.label, " window: ", built.error());
        (void)platform::shell::enable_media_capture(app, *built, media);
    }
    return {};
}

}  // namespace lib
