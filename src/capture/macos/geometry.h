// Where a capture takes its pixels from and how large its picture is: the display that holds a
// point, a display's scale, the source rectangle of a region, and the sizes of window captures
// and thumbnails. Screenshots and screen recordings share these rules.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/capture/frame_grabber.h"
#include "platform/capture/shareable_content.h"

namespace capture::macos {

using platform::capture::Display;

// A display's pixel width over its frame width; 1 when the frame width is not positive.
double display_scale(const Display& display);

// The first display whose frame holds (x, y), left and top edges inclusive, right and bottom
// exclusive; the first display when none does; null when there are no displays.
const Display* display_at(const std::vector<Display>& displays, double x, double y);

// A rectangle in a display's own pixels, measured from its top-left corner.
struct SourceRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const SourceRect&, const SourceRect&) = default;
};

struct OutputSize {
    uint32_t width = 0;
    uint32_t height = 0;
    friend bool operator==(const OutputSize&, const OutputSize&) = default;
};

struct RegionCapture {
    const Display* display = nullptr;  // the display holding the region's centre, else the first
    SourceRect source;                 // moved onto the display, cut at its right and bottom edges
    OutputSize size;                   // the source's size, rounded, at least 1 x 1
};

// The region (x, y, w, h in global points) as captured: taken from the display holding its
// centre; a region reaching past the display's left or top edge starts at that edge with its
// full scaled size (as far as the display allows), one reaching past the right or bottom edge is
// cut there, and no side drops below 1. None when there are no displays.
std::optional<RegionCapture> region_capture(const std::vector<Display>& displays, int32_t x,
                                            int32_t y, uint32_t w, uint32_t h);

// A window of the given frame, captured at the scale of the display holding its centre (1 with
// no displays): each side rounded, at least 1.
OutputSize window_capture_size(const std::vector<Display>& displays,
                               const platform::capture::Rect& frame);

// A thumbnail's size: the frame (each side at least 1 point) shrunk so that its longer side is
// at most max_dim, never enlarged; each side rounded, at least 1. No display scale applies.
OutputSize thumbnail_size(const platform::capture::Rect& frame, uint32_t max_dim);

// A rectangle of a display in the desktop's global pixels, as the frame grabber takes it.
platform::capture::PixelRect desktop_pixels(const Display& display, const SourceRect& source);

}  // namespace capture::macos
