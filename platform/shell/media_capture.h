// Camera and microphone in a window's page: the web view's media-stream and device-listing
// settings, and its permission requests for them, granted only while the view shows one of our
// own app-content pages and refused for any other origin.
#pragma once

#include "base/result.h"
#include "platform/shell/shell.h"

namespace platform::shell {

struct MediaCaptureOptions {
    // WebKit's built-in fake camera and microphone in place of the machine's devices (CI has none).
    bool mock_devices = false;
};

// Main thread. Fails with "window <id> not found" when the window is gone.
base::Status enable_media_capture(const App& app, WindowId window, MediaCaptureOptions options = {});

}  // namespace platform::shell
