// The desktop as a user sees it, for tests of windows that let it show through: a checked
// wallpaper that compositing managers paint too, a compositing manager to start, and the screen's
// pixels read straight from the X server (fast enough to follow a window's first paints).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/process.h"
#include "base/result.h"

namespace testing_x11 {

// A wallpaper of `cell`-pixel squares in two colours (0xRRGGBB), the square at the screen's origin
// in `first`. Set as the root's background and as the pixmap wallpaper setters publish
// (_XROOTPMAP_ID), which a compositing manager paints in place of the root.
struct CheckedWallpaper {
    uint32_t first = 0x2f6f8f;
    uint32_t second = 0xe8dcc0;
    int cell = 16;
    uint32_t at(int x, int y) const { return ((x / cell + y / cell) % 2) ? second : first; }
};
base::Status paint_wallpaper(const CheckedWallpaper& wallpaper);

// A compositing manager (picom, drawing with XRender), running once it owns the screen's
// compositing selection; stopped with the object.
class Compositor {
public:
    static base::Result<std::unique_ptr<Compositor>> start();

private:
    explicit Compositor(base::Child child) : child_(std::move(child)) {}
    base::Child child_;
};

// The screen's pixel at (x, y) as 0xRRGGBB; 0 when it cannot be read.
uint32_t screen_rgb(int x, int y);

// Every `step`-th pixel of every `step`-th row of the screen's area (0xRRGGBB, row by row), as the
// X server shows it: windows marked not shared included. Empty when it cannot be read.
std::vector<uint32_t> screen_samples(int x, int y, int width, int height, int step);

// The screen's width and height in pixels; 0 × 0 when there is no display.
struct ScreenSize {
    int width = 0, height = 0;
};
ScreenSize screen_size();

// Whether two colours differ by at most `tolerance` in every channel.
bool close_to(uint32_t a, uint32_t b, int tolerance);

}  // namespace testing_x11
