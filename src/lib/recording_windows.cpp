#include "lib/recording_windows.h"

#include "commands/camera_overlay.h"
#include "commands/recorder_controls.h"

namespace lib {

base::Status build_recording_windows(const platform::shell::App& app, platform::shell::MediaCaptureOptions media) {
    for (const auto& options : {commands::camera_overlay_window_options(), commands::recorder_controls_window_options()}) {
        if (app.window_by_label(options.label)) continue;
        auto built = app.create_window(options);
        if (!built) return base::fail("build ", options.label, " window: ", built.error());
        (void)platform::shell::enable_media_capture(app, *built, media);
    }
    return {};
}

}  // namespace lib
