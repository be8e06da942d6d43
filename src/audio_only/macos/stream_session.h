// The audio-only recorder's capture session on this platform (see stream_session.cpp).
#pragma once

#include "audio_only/macos/environment.h"

namespace audio_only::macos {

// Steps up to attaching the output; capture starts with start_capture. Errors:
// "shareable content: ", "No display is available for ScreenCaptureKit to
// attach to", "create audio capture stream: ", "add ScreenCaptureKit audio recording
// output: ", each with its cause.
base::Result<std::unique_ptr<Session>> create_stream_session(const SessionConfiguration& configuration,
                                                            FailureHandler on_failure);

}  // namespace audio_only::macos
