// Views of 32-bit pixels in memory, as the image roles (WebP, scaling) take them: four bytes per
// pixel, rows `stride` bytes apart; only the first width * 4 bytes of a row are pixels.
#pragma once

#include <cstdint>

namespace platform::image {

// The byte order of one pixel in memory.
enum class ChannelOrder {
    Bgra,  // blue, green, red, alpha: screen frames
    Rgba,  // red, green, blue, alpha: decoded images
};

struct PixelView {
    const uint8_t* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;  // at least 4 * width
    ChannelOrder order = ChannelOrder::Bgra;
};

struct MutablePixelView {
    uint8_t* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    ChannelOrder order = ChannelOrder::Bgra;
};

}  // namespace platform::image
