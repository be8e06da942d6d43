/*
 * Reads packed RGBA pixels and fits sizes into boxes.
 */
#include "platform/image/rgba_image.h"

#include <algorithm>
#include <cmath>

namespace platform::image {

uint32_t RgbaImage::at(uint32_t x, uint32_t y) const {
    const uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Zero sides return unchanged, avoiding a division by zero. 1920x1080 into 640x640: ratio 1/3,
// giving 640x360; a side that rounds to 0 becomes 1.
Size fit_within(Size size, uint32_t box_width, uint32_t box_height) {
    if (size.width == 0 || size.height == 0) return size;
    const double ratio = std::min(double(box_width) / size.width, double(box_height) / size.height);
    const auto side = [&](uint32_t s) { return uint32_t(std::max(1.0, std::round(s * ratio))); };
    return {side(size.width), side(size.height)};
}

}  // namespace platform::image
