// A picture as 8-bit RGBA pixels, rows packed without padding.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::image {

struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // rows of 4 * width bytes, no padding: R, G, B, A per pixel

    // The pixel at (x, y) as 0xRRGGBBAA.
    uint32_t at(uint32_t x, uint32_t y) const;
};

struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// The size of a picture scaled to fit inside a box of `box_width` x
// `box_height`, aspect kept, each side rounded and at least 1.
Size fit_within(Size size, uint32_t box_width, uint32_t box_height);

}  // namespace platform::image
