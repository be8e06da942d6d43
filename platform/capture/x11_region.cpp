/*
 * Geometry on PixelRect, which has a signed origin and an unsigned size, plus a helper that adds
 * rectangles to Xlib regions. Edge sums are formed in 64 bits so that an origin near the int32
 * limits plus a large size cannot wrap.
 */
#include "platform/capture/x11_region.h"

#include <algorithm>

namespace platform::capture {

std::optional<PixelRect> intersection(const PixelRect& a, const PixelRect& b) {
    const int64_t left = std::max<int64_t>(a.x, b.x), top = std::max<int64_t>(a.y, b.y);
    const int64_t right = std::min<int64_t>(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t bottom = std::min<int64_t>(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    // Rectangles that only touch count as not meeting: {0,0,10,10} and {10,0,5,5} give right =
    // left = 10.
    if (right <= left || bottom <= top) return std::nullopt;
    return PixelRect{int32_t(left), int32_t(top), uint32_t(right - left), uint32_t(bottom - top)};
}

bool contains(const PixelRect& outer, const PixelRect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           int64_t(inner.x) + inner.width <= int64_t(outer.x) + outer.width &&
           int64_t(inner.y) + inner.height <= int64_t(outer.y) + outer.height;
}

bool intersects(const x11::StackWindow& w, const PixelRect& r) {
    return w.x < r.x + int64_t(r.width) && r.x < w.x + int64_t(w.width) &&
           w.y < r.y + int64_t(r.height) && r.y < w.y + int64_t(w.height);
}

void add_rect(Region region, const PixelRect& r) {
    // XRectangle has 16-bit fields, so the origin is clamped and the size capped; a rect at x =
    // 40000 lands at 32767.
    XRectangle x{short(std::clamp<int64_t>(r.x, -32768, 32767)), short(std::clamp<int64_t>(r.y, -32768, 32767)),
                 (unsigned short)std::min<uint32_t>(r.width, 65535),
                 (unsigned short)std::min<uint32_t>(r.height, 65535)};
    // The region is both a source and the destination, so the union is done in place.
    XUnionRectWithRegion(&x, region, region);
}

}  // namespace platform::capture
