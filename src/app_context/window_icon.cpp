/*
 * Draws the default window icon once, at compile time. Each of the 32 x 32 pixels is sampled on a
 * 4 x 4 grid. The count of samples inside the rounded tile sets the pixel's alpha, and the count
 * inside the dot blends its colour from the tile colour to the dot colour. default_window_icon
 * only wraps the resulting static array, so the span it returns stays valid for the whole program.
 */
#include "app_context/window_icon.h"

#include <array>

namespace app_context {
namespace {

constexpr int kSize = 32;
constexpr int kSamples = 4;  // per axis, for smooth edges

struct Rgb {
    int r, g, b;
};
constexpr Rgb kTile = {0x23, 0x28, 0x37};
constexpr Rgb kDot = {0xF0, 0x45, 0x4B};

// Point tests in pixel units, the centre of the icon at (16, 16).
constexpr double distance(double a) { return a < 16 ? 16 - a : a - 16; }

// A 30 x 30 square with corners rounded to a radius of 7.
constexpr bool in_tile(double x, double y) {
    constexpr double half = 15.0, radius = 7.0;
    const double ax = distance(x), ay = distance(y);
    if (ax > half || ay > half) return false;
    // Only the distance beyond the straight part of the edge (8 from the centre) counts toward the
    // corner circle; e.g. at ax = 14, ay = 3, ox is 6 and oy is 0, so the point is inside because
    // 36 <= 49.
    const double ox = ax > half - radius ? ax - (half - radius) : 0;
    const double oy = ay > half - radius ? ay - (half - radius) : 0;
    return ox * ox + oy * oy <= radius * radius;
}

constexpr bool in_dot(double x, double y) { return (x - 16) * (x - 16) + (y - 16) * (y - 16) <= 7.0 * 7.0; }

constexpr int mix(int from, int to, int covered) {
    constexpr int all = kSamples * kSamples;
    // Adding half of the 16 samples rounds to nearest; e.g. 8 of 16 covered between 0 and 255
    // gives (2040 + 8) / 16 = 128.
    return (from * (all - covered) + to * covered + all / 2) / all;
}

constexpr std::array<uint8_t, kSize * kSize * 4> draw() {
    std::array<uint8_t, kSize * kSize * 4> pixels{};
    for (int py = 0; py < kSize; ++py) {
        for (int px = 0; px < kSize; ++px) {
            int tile = 0, dot = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double x = px + (sx + 0.5) / kSamples, y = py + (sy + 0.5) / kSamples;
                    tile += in_tile(x, y);
                    dot += in_dot(x, y);
                }
            }
            auto* p = &pixels[size_t(py * kSize + px) * 4];
            p[0] = uint8_t(mix(kTile.r, kDot.r, dot));
            p[1] = uint8_t(mix(kTile.g, kDot.g, dot));
            p[2] = uint8_t(mix(kTile.b, kDot.b, dot));
            // Alpha follows the tile alone while colour follows the dot alone, so pixels outside
            // the tile keep the tile's colour at zero alpha.
            p[3] = uint8_t(mix(0, 255, tile));
        }
    }
    return pixels;
}

constexpr auto kPixels = draw();
static_assert(kPixels.size() == 4096);

}  // namespace

WindowIcon default_window_icon() { return {kPixels, kSize, kSize}; }

}  // namespace app_context
