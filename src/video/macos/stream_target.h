// Where a screen recording's stream looks: the display, rectangle or window a VideoScope names
// among the displays and windows the capture layer offers, and the stream settings the recorder
// uses. Kept apart from the writer side so that light programs can check a target.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "platform/capture/capture_stream.h"
#include "platform/capture/shareable_content.h"
#include "video/audio_options.h"
#include "video/scope.h"

namespace video::macos {

using platform::capture::ShareableContent;

inline constexpr const char* kPermissionRequired =
    "No screen can be recorded: the X display lists none. Check that DISPLAY names a running X server with a "
    "screen, and restart Mivor.";

// Where a stream looks and the size of its frames.
struct StreamTarget {
    platform::capture::StreamFilter filter;
    uint32_t width = 1, height = 1;
    std::optional<platform::capture::SourceRect> source_rect;  // regions only
    bool shows_cursor = true;
};

// The display, window or region of the scope within the content: a display by id (the first
// one for none or an unknown id) at its full pixel size; a region from the display holding its
// centre, moved onto it and cut at its edges; a window at the scale of the display holding its
// centre, without the cursor. Errors: "No display is available for recording", "window 42 not
// found".
base::Result<StreamTarget> stream_target(const VideoScope& scope, const ShareableContent& content);

// The capture layer's displays and windows. Fails with "shareable content: "
// and the cause (or the permission sentence when the cause says access was refused).
base::Result<ShareableContent> shareable_content();

// The recorder's stream settings for a target: its size, source rectangle and cursor, computer
// audio as asked, 48 kHz stereo, at most 60 frames per second, queue depth 6, and the
// microphone with its device when asked ("configure the capture stream's microphone: …").
base::Result<platform::capture::StreamConfiguration> stream_configuration(const StreamTarget& target,
                                                                          const RecordingAudioOptions& options);

}  // namespace video::macos
