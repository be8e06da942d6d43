// Compares captured pictures with what the test put on the screen: the windows' pattern
// (pattern_windows.h) or a solid colour, sampled at the centre of every pattern cell so that
// lossy encoding's soft edges do not count.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/image/webp.h"
#include "platform/media/samples.h"

namespace testing_x11 {

// Any picture as 0xRRGGBB per pixel.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::function<uint32_t(uint32_t x, uint32_t y)> rgb;
};
Picture picture_of(const platform::media::VideoFrame& frame);
Picture picture_of(const platform::image::RgbaImage& image);

// A rectangle of the picture, in its pixels.
struct Region {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// "" when, inside `region`, the picture shows the pattern of a window painted with `seed` whose
// top-left corner lies at (origin_x, origin_y) of the picture, each channel within `tolerance`;
// else the first wrong cell and how many were wrong.
std::string pattern_mismatch(const Picture& picture, const Region& region, int32_t origin_x,
                             int32_t origin_y, uint32_t seed, int tolerance = 0);

// The same for a solid colour, sampled on a 16-pixel grid.
std::string solid_mismatch(const Picture& picture, const Region& region, uint32_t rgb,
                           int tolerance = 0);

}  // namespace testing_x11
