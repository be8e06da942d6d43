// Still images as WebP bytes: a whole display, one window, a rectangle of a display, and small
// window thumbnails for the window picker. Each takes one frame from the platform's frame
// grabber; nothing is written to disk and nothing is kept between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capture/macos/capture_error.h"

namespace capture::macos {

using Bytes = std::vector<uint8_t>;

inline constexpr float kScreenshotQuality = 90;
inline constexpr float kThumbnailQuality = 60;

// The display with the given id, or the first display when the id is absent or unknown; with
// the cursor. Fails with "no display found" when there is none.
CaptureResult<Bytes> capture_fullscreen_image(std::optional<uint32_t> display_id);

// The window alone (whatever covers it), at the scale of the display holding its centre;
// without the cursor. Any window of the shareable content may be captured (the listing's filters
// do not apply); another id fails with "capture failed: window 42 not found".
CaptureResult<Bytes> capture_window_image(uint32_t window_id);

// The region (global points) from the display holding its centre, moved onto and cut to that
// display (see region_capture); with the cursor.
CaptureResult<Bytes> capture_region_image(int32_t x, int32_t y, uint32_t w, uint32_t h);

// The window scaled so its longer side is at most max_dim points, never enlarged, at quality 60.
CaptureResult<Bytes> capture_window_thumbnail(uint32_t window_id, uint32_t max_dim);

// Lossy WebP (alpha compressed) from BGRA pixels whose rows are bytes_per_row apart; only the
// first width * 4 bytes of each row are read. quality: 0 to 100. Fails with "encode failed: …".
CaptureResult<Bytes> encode_webp_from_bgra_with_quality(std::span<const uint8_t> bgra,
                                                        uint32_t width, uint32_t height,
                                                        uint32_t bytes_per_row, float quality);

}  // namespace capture::macos
