/*
 * Checks captured pictures by sampling a grid of points, not every pixel. picture_of turns a video
 * frame or an image into a function from (x, y) to 0xRRGGBB. pattern_mismatch and solid_mismatch
 * pick the grid and the expected colour, and mismatch walks that grid within both the region and
 * the picture.
 */
#include "support/picture_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "support/pattern_windows.h"

namespace testing_x11 {

namespace {

// Each of the three channels is compared separately, e.g. 0x102030 and 0x12202B are close at
// tolerance 5 but not at 4.
bool close(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

std::string describe(uint32_t x, uint32_t y, uint32_t want, uint32_t got) {
    char text[96];
    std::snprintf(text, sizeof text, "at %u,%u want %06x got %06x", x, y, want, got);
    return text;
}

// Samples the region at the given points (picture coordinates) against the expected colour.
template <class Expected>
std::string mismatch(const Picture& picture, const Region& region, int32_t first_x,
                     int32_t first_y, uint32_t step, Expected&& expected, int tolerance) {
    const int64_t left = std::max<int64_t>(region.x, 0);
    const int64_t top = std::max<int64_t>(region.y, 0);
    const int64_t right = std::min<int64_t>(int64_t(region.x) + region.width, picture.width);
    const int64_t bottom = std::min<int64_t>(int64_t(region.y) + region.height, picture.height);
    int wrong = 0;
    int total = 0;
    std::string first;
    // Points before the clipped edge are skipped rather than stepped past, so the grid keeps the
    // phase of first_x and first_y.
    for (int64_t y = first_y; y < bottom; y += step) {
        if (y < top) continue;
        for (int64_t x = first_x; x < right; x += step) {
            if (x < left) continue;
            const std::optional<uint32_t> want = expected(x, y);
            if (!want) continue;
            ++total;
            const uint32_t got = picture.rgb(uint32_t(x), uint32_t(y));
            if (close(got, *want, tolerance)) continue;
            if (wrong++ == 0) first = describe(uint32_t(x), uint32_t(y), *want, got);
        }
    }
    // A region off the picture, or one with no grid point in it, fails instead of passing with
    // nothing checked.
    if (total == 0) return "no samples inside the region";
    if (wrong == 0) return "";
    return first + " (" + std::to_string(wrong) + " of " + std::to_string(total) +
           " samples wrong)";
}

// Rounds up to the next grid point. For example, origin 10, offset 16, step 32 and start 50 give k
// = (24 + 31) / 32 = 1, so the point is 58.
int64_t first_at_or_after(int64_t start, int64_t origin, uint32_t step, uint32_t offset) {
    // The first point origin + offset + k * step (k >= 0 within the window) at or after start.
    int64_t k = start > origin + offset ? (start - origin - offset + step - 1) / step : 0;
    return origin + offset + k * step;
}

}  // namespace

Picture picture_of(const platform::media::VideoFrame& frame) {
    return Picture{frame.width, frame.height, [frame](uint32_t x, uint32_t y) {
                       // Takes the B, G, R bytes of the 4-byte pixel and drops the fourth.
                       const uint8_t* p = frame.bgra.get() + size_t(y) * frame.stride + x * 4;
                       return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                   }};
}

Picture picture_of(const platform::image::RgbaImage& image) {
    // image is captured by reference, so the Picture must not outlive it; the shift keeps the top
    // three bytes of at's value.
    return Picture{image.width, image.height,
                   [&image](uint32_t x, uint32_t y) { return image.at(x, y) >> 8; }};
}

std::string pattern_mismatch(const Picture& picture, const Region& region, int32_t origin_x,
                             int32_t origin_y, uint32_t seed, int tolerance) {
    // Samples fall at cell centres: the origin plus 16, then every 32 pixels. Points left of or
    // above the window's origin expect nothing.
    const uint32_t half = kCell / 2;
    return mismatch(
        picture, region, int32_t(first_at_or_after(std::max(region.x, 0), origin_x, kCell, half)),
        int32_t(first_at_or_after(std::max(region.y, 0), origin_y, kCell, half)), kCell,
        [&](int64_t x, int64_t y) -> std::optional<uint32_t> {
            if (x < origin_x || y < origin_y) return std::nullopt;
            return pattern_color(seed, uint32_t(x - origin_x), uint32_t(y - origin_y));
        },
        tolerance);
}

std::string solid_mismatch(const Picture& picture, const Region& region, uint32_t rgb,
                           int tolerance) {
    // The grid starts 8 pixels inside the clipped corner and steps by 16.
    return mismatch(
        picture, region, std::max(region.x, 0) + 8, std::max(region.y, 0) + 8, 16,
        [&](int64_t, int64_t) -> std::optional<uint32_t> { return rgb; }, tolerance);
}

}  // namespace testing_x11
