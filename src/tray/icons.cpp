/*
 * Rasterises the tray icon pixel by pixel with analytic anti-aliasing. Each pixel centre is
 * measured against a rounded square and several discs, which gives a fractional coverage for each
 * shape. The badge's coverage becomes the pixel's alpha. The glyph and then the dot are blended
 * over the dark field, so the dot is drawn on top of the glyph.
 */
#include "tray/icons.h"

#include <algorithm>
#include <cmath>

namespace tray {

namespace {

struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb kField{18, 18, 20};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kIdleDot{240, 62, 27};
constexpr Rgb kRecording{240, 64, 28};

// Coverage (0…1) of the pixel centred at (x, y) by a rounded square inset by `inset`.
double rounded_square(double x, double y, double inset, double radius) {
    // The square is shrunk by `radius` and the distance to it rounds the corners; the added 0.5
    // spreads the edge over one pixel. For inset 1 and radius 10, lo is 11 and hi is 33. At (2.5,
    // 2.5) dx = dy = 8.5, hypot ≈ 12.02, and 10 − 12.02 + 0.5 clamps to 0, so that corner stays
    // transparent.
    const double lo = inset + radius, hi = kIconSize - inset - radius;
    const double dx = std::max({lo - x, 0.0, x - hi}), dy = std::max({lo - y, 0.0, y - hi});
    return std::clamp(radius - std::hypot(dx, dy) + 0.5, 0.0, 1.0);
}

// Same one-pixel edge as rounded_square: full inside r − 0.5, none beyond r + 0.5.
double disc(double x, double y, double cx, double cy, double r) {
    return std::clamp(r - std::hypot(x - cx, y - cy) + 0.5, 0.0, 1.0);
}

}  // namespace

platform::image::RgbaImage icon(IconKind kind) {
    const Rgb light = kind == IconKind::Idle ? kWhite : kRecording;
    const Rgb dot = kind == IconKind::Idle ? kIdleDot : kRecording;
    platform::image::RgbaImage image;
    image.width = image.height = kIconSize;
    // Zeroed, so every pixel skipped below stays transparent black.
    image.rgba.assign(size_t(kIconSize) * kIconSize * 4, 0);
    for (uint32_t py = 0; py < kIconSize; ++py)
        for (uint32_t px = 0; px < kIconSize; ++px) {
            const double x = px + 0.5, y = py + 0.5;
            const double badge = rounded_square(x, y, 1, 10);
            // Outside the badge nothing is drawn, and alpha stays 0.
            if (badge <= 0) continue;
            // Border: the badge less its inner field; glyph: a ring with a centre, like a lens.
            const double inner = rounded_square(x, y, 3.5, 7.5);
            const double ring = disc(x, y, 21, 23, 10) * (1 - disc(x, y, 21, 23, 7));
            const double centre = disc(x, y, 21, 23, 3.5);
            const double glyph = std::max({1 - inner, ring, centre});
            const double spot = disc(x, y, 32, 12, 3.5);
            Rgb c = kField;
            // Linear blend: a of 0 keeps the current colour, 1 replaces it; the cast truncates
            // toward zero.
            const auto mix = [&](Rgb over, double a) {
                c = Rgb{uint8_t(c.r + (over.r - c.r) * a), uint8_t(c.g + (over.g - c.g) * a), uint8_t(c.b + (over.b - c.b) * a)};
            };
            mix(light, glyph);
            mix(dot, spot);
            uint8_t* p = image.rgba.data() + (size_t(py) * kIconSize + px) * 4;
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = uint8_t(std::lround(255 * badge));
        }
    return image;
}

}  // namespace tray
