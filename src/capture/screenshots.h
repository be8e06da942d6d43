// The portable face of screenshots; the work is capture::macos's.
#pragma once

#include <cstdint>
#include <optional>

#include "capture/macos/screenshots.h"

namespace capture {

using macos::Bytes;
using macos::CaptureResult;

// Forwards to capture::macos unchanged, as do the two below, so results, errors and an absent
// display_id mean exactly what they mean there.
inline CaptureResult<Bytes> capture_fullscreen_image(std::optional<uint32_t> display_id) {
    return macos::capture_fullscreen_image(display_id);
}
inline CaptureResult<Bytes> capture_region_image(int32_t x, int32_t y, uint32_t w, uint32_t h) {
    return macos::capture_region_image(x, y, w, h);
}
inline CaptureResult<Bytes> capture_window_image(uint32_t window_id) {
    return macos::capture_window_image(window_id);
}

}  // namespace capture
