// Pictures of a stream's target for the capture stream back-end: one grab at a time of a
// display area or a window, as tight BGRA rows. Internal to platform/capture. Back-end:
// x11_screen_grabber.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "platform/capture/capture_stream.h"

namespace platform::capture {

struct GrabSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// One grabber per thread: it owns its own connection to the display server.
class ScreenGrabber {
public:
    // Checks that the target exists: "display 7 not found", "window 42 not found".
    static base::Result<std::unique_ptr<ScreenGrabber>> open(const StreamFilter& filter,
                                                             const std::optional<SourceRect>& source_rect,
                                                             bool cursor);
    virtual ~ScreenGrabber() = default;

    // Writes the picture into `pixels` (resized to width * height * 4) and answers its size,
    // or none when there is nothing to show (a window that is not mapped or lies off screen).
    // Fails once the target is gone ("window 42 is gone") or the server connection is lost.
    virtual base::Result<std::optional<GrabSize>> grab(std::vector<uint8_t>& pixels) = 0;
};

}  // namespace platform::capture
