// The two floating windows of a recording, built hidden by the setup hook right after the main
// window: the camera overlay and the recorder controls. Their commands only show, hide and place
// them.
#pragma once

#include "base/result.h"
#include "platform/shell/media_capture.h"
#include "platform/shell/shell.h"

namespace lib {

// Builds each window that does not exist yet and lets its page use the camera and microphone.
// A window that cannot be built fails the hook ("build camera-overlay window: …"); media settings
// that cannot be applied are left out. With `load_later` their pages wait for
// load_recording_pages; the recorder controls' page is told then of a recording shown before
// (commands/recorder_controls_replay.h).
base::Status build_recording_windows(const platform::shell::App& app,
                                     platform::shell::MediaCaptureOptions media = {}, bool load_later = false);

// Loads the pages of the recording windows built with `load_later`.
void load_recording_pages(const platform::shell::App& app);

}  // namespace lib
