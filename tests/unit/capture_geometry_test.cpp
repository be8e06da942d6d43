// Where captures take their pixels and how large their pictures are: regions moved onto and cut
// to their display, window sizes at their display's scale, thumbnails.
#include "capture/macos/geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using capture::macos::OutputSize;
using capture::macos::SourceRect;
using platform::capture::Display;

// Builds a display whose pixel size is its point size times `scale`, truncated by the `uint32_t`
// cast. For example, 1440 x 900 at scale 2 gives 2880 x 1800, and 1000 at 1.5 gives 1500.
Display display(uint32_t id, int32_t x, int32_t y, uint32_t w, uint32_t h, double scale = 1) {
    return Display{.id = id, .x = x, .y = y, .width = w, .height = h,
                   .pixel_width = uint32_t(w * scale), .pixel_height = uint32_t(h * scale)};
}

// Two side-by-side 1920 x 1080 displays at scale 1. The second starts at x 1920, so x 1919 is the
// first display's last column.
const std::vector<Display> kTwo = {display(1, 0, 0, 1920, 1080),
                                   display(2, 1920, 0, 1920, 1080)};

TEST(RegionCapture, IsMovedOntoAndCutToItsDisplay) {
    struct Case {
        const char* name;
        std::vector<Display> displays;
        int32_t x, y;
        uint32_t w, h;
        uint32_t display_id;
        SourceRect source;
        OutputSize size;
    };
    // Traced cases. "On the second display": 2000 - 1920 = 80. "Past the right edge": 1800 + 400
    // is cut at 1920, giving width 120. "Left of the display": x -100 starts at 0 with the width
    // kept at 500. "Centre straddling": centre x 2000 lies on display 2, and 1800 - 1920 is
    // clamped to 0. "Centre on no display": clamped to the first display's last pixel, 1919, 1079,
    // at least 1 x 1. "Scaled": points are doubled. "Halves": 3 * 1.5 = 4.5 stays in the source
    // and rounds to 5 for the size.
    const Case cases[] = {
        {"inside", kTwo, 100, 200, 640, 480, 1, {100, 200, 640, 480}, {640, 480}},
        {"on the second display", kTwo, 2000, 50, 100, 100, 2, {80, 50, 100, 100}, {100, 100}},
        {"past the right edge is cut", {kTwo[0]}, 1800, 100, 400, 300, 1, {1800, 100, 120, 300},
         {120, 300}},
        {"left of the display starts at its edge, full width", kTwo, -100, 10, 500, 100, 1,
         {0, 10, 500, 100}, {500, 100}},
        {"above the display starts at its top", kTwo, 10, -50, 100, 200, 1, {10, 0, 100, 200},
         {100, 200}},
        {"width 0 gives one pixel", kTwo, 10, 10, 0, 100, 1, {10, 10, 1, 100}, {1, 100}},
        {"centre straddling: the display holding it", kTwo, 1800, 0, 400, 100, 2,
         {0, 0, 400, 100}, {400, 100}},
        {"centre on no display: the first's coordinates", kTwo, 5000, 5000, 10, 10, 1,
         {1919, 1079, 1, 1}, {1, 1}},
        {"scaled display", {display(1, 0, 0, 1440, 900, 2)}, 100, 100, 200, 100, 1,
         {200, 200, 400, 200}, {400, 200}},
        {"halves round away from zero", {display(1, 0, 0, 1000, 1000, 1.5)}, 0, 0, 3, 5, 1,
         {0, 0, 4.5, 7.5}, {5, 8}},
    };
    for (const auto& c : cases) {
        // Labels any failure inside this iteration with the case name.
        SCOPED_TRACE(c.name);
        const auto region = capture::macos::region_capture(c.displays, c.x, c.y, c.w, c.h);
        // An ASSERT failure returns from the whole test, so the later cases and the empty-list
        // check are skipped.
        ASSERT_TRUE(region.has_value());
        EXPECT_EQ(region->display->id, c.display_id);
        EXPECT_EQ(region->source, c.source);
        EXPECT_EQ(region->size, c.size);
    }
    // With an empty display list there is no display to hold the region, so no capture is
    // produced.
    EXPECT_FALSE(capture::macos::region_capture({}, 0, 0, 10, 10).has_value());
}

// `desktop_pixels` maps the display-local source back to desktop coordinates: display 2's x of
// 1920 plus source x 80 gives 2000.
TEST(RegionCapture, InDesktopPixels) {
    const auto region = capture::macos::region_capture(kTwo, 2000, 50, 100, 100);
    ASSERT_TRUE(region.has_value());
    const auto pixels = capture::macos::desktop_pixels(*region->display, region->source);
    EXPECT_EQ(pixels.x, 2000);
    EXPECT_EQ(pixels.y, 50);
    EXPECT_EQ(pixels.width, 100u);
    EXPECT_EQ(pixels.height, 100u);
}

TEST(DisplayScale, IsOneWithoutAFrameWidth) {
    // A display with zero width yields scale 1 rather than a division by zero. For the second
    // display, 2880 pixels over 1440 points gives 2.
    EXPECT_EQ(capture::macos::display_scale(display(1, 0, 0, 0, 0)), 1.0);
    EXPECT_EQ(capture::macos::display_scale(display(1, 0, 0, 1440, 900, 2)), 2.0);
}

TEST(WindowCaptureSize, UsesTheScaleOfTheDisplayHoldingTheCentre) {
    const std::vector<Display> mixed = {display(1, 0, 0, 1920, 1080),
                                        display(2, 1920, 0, 1440, 900, 2)};
    struct Case {
        const char* name;
        std::vector<Display> displays;
        platform::capture::Rect frame;
        OutputSize size;
    };
    // "Scale 2": the frame's centre x is 2000 + 400.2, on display 2, which spans 1920 to 3360.
    // 800.4 * 2 = 1600.8 rounds to 1601, and 600.5 * 2 = 1201. At scale 1, 600.5 rounds to 601.
    // With no displays the scale is 1, and a height of 0.2 still gives 1.
    const Case cases[] = {
        {"scale 1, rounded", mixed, {10, 10, 800.4, 600.5}, {800, 601}},
        {"scale 2", mixed, {2000, 10, 800.4, 600.5}, {1601, 1201}},
        {"centre on no display: the first's scale", mixed, {9000, 9000, 100, 100}, {100, 100}},
        {"no displays", {}, {0, 0, 100.5, 0.2}, {101, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(capture::macos::window_capture_size(c.displays, c.frame), c.size);
    }
}

TEST(ThumbnailSize, FitsTheLongerSideAndNeverEnlarges) {
    struct Case {
        double w, h;
        uint32_t max_dim;
        OutputSize size;
    };
    // The longer side is fitted to `max_dim` and the other side scaled by the same factor. 1600 x
    // 900 at 320 uses factor 0.2, so 900 becomes 180. 200 x 100 already fits and is kept. 1000 x 3
    // at 200 gives 0.6, raised to 1. A zero size or a zero `max_dim` gives 1 x 1.
    const Case cases[] = {
        {1600, 900, 320, {320, 180}}, {900, 1600, 320, {180, 320}}, {200, 100, 320, {200, 100}},
        {0, 0, 320, {1, 1}},          {1000, 1, 100, {100, 1}},     {640, 480, 0, {1, 1}},
        {333, 333, 100, {100, 100}},  {1000, 3, 200, {200, 1}},
    };
    for (const auto& c : cases) {
        // The cases carry no names, so the trace shows the size being fitted.
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(capture::macos::thumbnail_size({0, 0, c.w, c.h}, c.max_dim), c.size);
    }
}

}  // namespace
