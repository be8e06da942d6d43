// Where a screen recording's stream looks: the displays and windows the capture layer offers,
// the display, rectangle or window a VideoScope names among them, and the stream settings the
// recorder uses. Kept apart from the writer side so that light programs can check a target.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "platform/capture/capture_stream.h"
#include "video/audio_options.h"
#include "video/scope.h"

namespace video::macos {

inline constexpr const char* kPermissionRequired =
    "Screen Recording permission is required. Open System Settings → Privacy & Security → Screen Recording, make "
    "sure Mivor is enabled, and restart Mivor.";

// What can be captured, as the stream sees it: frames in points of the global display space,
// display sizes also in the pixels the capture delivers.
struct ContentDisplay {
    uint32_t id = 0;
    double x = 0, y = 0, width = 0, height = 0;
    uint32_t pixel_width = 0, pixel_height = 0;
};
struct ContentWindow {
    uint32_t id = 0;
    double x = 0, y = 0, width = 0, height = 0;
};
struct ShareableContent {
    std::vector<ContentDisplay> displays;  // in the capture layer's order
    std::vector<ContentWindow> windows;
};

// Where a stream looks and the size of its frames.
struct StreamTarget {
    platform::capture::StreamFilter filter;
    uint32_t width = 1, height = 1;
    std::optional<platform::capture::SourceRect> source_rect;  // regions only
    bool shows_cursor = true;
};

// The display, window or region of the scope within the content. Errors: "No display is
// available for recording", "window 42 not found".
base::Result<StreamTarget> stream_target(const VideoScope& scope, const ShareableContent& content);

// The capture layer's displays, and the window a window scope names. Fails with
// "ScreenCaptureKit shareable content: " and the cause (or the permission sentence).
base::Result<ShareableContent> shareable_content(const VideoScope& scope);

// The recorder's stream settings for a target: its size, source rectangle and cursor, computer
// audio as asked, 48 kHz stereo, at most 60 frames per second, queue depth 6, and the
// microphone with its device when asked ("configure ScreenCaptureKit microphone capture: …").
base::Result<platform::capture::StreamConfiguration> stream_configuration(const StreamTarget& target,
                                                                          const RecordingAudioOptions& options);

}  // namespace video::macos
