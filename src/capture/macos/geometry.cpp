/*
 * Maps points to displays and display pixels. display_at picks a display by a point, and
 * display_scale converts that display's points to pixels. region_capture, window_capture_size and
 * thumbnail_size build on these two, while desktop_pixels turns a display-relative source
 * rectangle into the global pixel rectangle that the frame grabber takes.
 */
#include "capture/macos/geometry.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"

namespace capture::macos {

namespace {

// Every output side is at least 1, so a zero size or one that rounds to 0 never yields an empty
// picture.
uint32_t rounded_side(double value) { return std::max<uint32_t>(base::round_to_u32(value), 1); }

bool holds(const Display& d, double x, double y) {
    return d.x <= x && x < double(d.x) + d.width && d.y <= y && y < double(d.y) + d.height;
}

}  // namespace

double display_scale(const Display& display) {
    if (display.width == 0) return 1.0;
    return double(display.pixel_width) / double(display.width);
}

const Display* display_at(const std::vector<Display>& displays, double x, double y) {
    if (displays.empty()) return nullptr;
    const auto found = std::find_if(displays.begin(), displays.end(),
                                    [&](const Display& d) { return holds(d, x, y); });
    return found != displays.end() ? &*found : &displays.front();
}

std::optional<RegionCapture> region_capture(const std::vector<Display>& displays, int32_t x,
                                            int32_t y, uint32_t w, uint32_t h) {
    // The region's centre picks the display, so a region straddling two displays comes from the
    // one holding its middle.
    const Display* display = display_at(displays, x + w / 2.0, y + h / 2.0);
    if (display == nullptr) return std::nullopt;
    const double s = display_scale(*display);
    const double full_w = display->pixel_width;
    const double full_h = display->pixel_height;
    SourceRect source;
    // Example: on a display at 0,0 with width 1920 and pixel width 3840 (scale 2), a region at x
    // -100 with width 200 gives x clamp(-200) = 0 and width min(400, 3840) = 400, so it starts at
    // the left edge with its full scaled size.
    source.x = std::clamp(s * (double(x) - display->x), 0.0, std::max(full_w - 1, 0.0));
    source.y = std::clamp(s * (double(y) - display->y), 0.0, std::max(full_h - 1, 0.0));
    // The width is cut at the display's right pixel edge, and it never drops below 1, even when x
    // was clamped to the last pixel.
    source.width = std::max(std::min(s * w, full_w - source.x), 1.0);
    source.height = std::max(std::min(s * h, full_h - source.y), 1.0);
    return RegionCapture{display, source,
                         {rounded_side(source.width), rounded_side(source.height)}};
}

OutputSize window_capture_size(const std::vector<Display>& displays,
                               const platform::capture::Rect& frame) {
    const Display* display =
        display_at(displays, frame.x + frame.width / 2, frame.y + frame.height / 2);
    const double s = display != nullptr ? display_scale(*display) : 1.0;
    return {rounded_side(frame.width * s), rounded_side(frame.height * s)};
}

OutputSize thumbnail_size(const platform::capture::Rect& frame, uint32_t max_dim) {
    const double w = std::max(frame.width, 1.0);
    const double h = std::max(frame.height, 1.0);
    const double factor = std::min(double(max_dim) / std::max(w, h), 1.0);
    return {rounded_side(w * factor), rounded_side(h * factor)};
}

platform::capture::PixelRect desktop_pixels(const Display& display, const SourceRect& source) {
    const double s = display_scale(display);
    // The display's origin is scaled by the display's own factor before the source offset is
    // added, so a display at x 1920 with scale 2 starts at global pixel 3840.
    const int32_t x = base::round_to_i32(display.x * s + source.x);
    const int32_t y = base::round_to_i32(display.y * s + source.y);
    // Rounding must not carry the rectangle past the display's far edges.
    const int32_t right = std::min(base::round_to_i32(display.x * s + source.x + source.width),
                                   base::round_to_i32(display.x * s + display.pixel_width));
    const int32_t bottom = std::min(base::round_to_i32(display.y * s + source.y + source.height),
                                    base::round_to_i32(display.y * s + display.pixel_height));
    return {x, y, uint32_t(std::max(right - x, 1)), uint32_t(std::max(bottom - y, 1))};
}

}  // namespace capture::macos
