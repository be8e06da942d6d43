/*
 * Tests for the proofshot target rules: choosing a display and a window, the centred validation
 * region, window scale, pixel sizes, the tolerance for recording dimensions, and the JSON for
 * monitor and window listings. Small helpers build `MonitorInfo` and `WindowInfo` values with
 * fixed filler fields, so each case sets only the numbers it checks. Most tests are tables of
 * cases whose expected values can be worked out by hand from the inputs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/write.h"
#include "proofshot/recording_check.h"
#include "proofshot/targets.h"
#include "validation/check_json.h"

namespace {

using proofshot::MonitorInfo;
using proofshot::PixelSize;
using proofshot::Region;
using proofshot::WindowInfo;

// Defaults are the name "d", a scale of 1.0 and not primary.
MonitorInfo display(uint32_t id, int32_t x, int32_t y, uint32_t w, uint32_t h, double scale = 1.0,
                    bool primary = false) {
    return {.id = id, .name = "d", .x = x, .y = y, .width = w, .height = h, .scale_factor = scale,
            .is_primary = primary};
}

// Every window gets app "app" and display 1. The title defaults to empty, which makes the window
// untitled for the content rules.
WindowInfo window(uint32_t id, uint32_t w, uint32_t h, std::string title = "") {
    return {.id = id, .title = std::move(title), .app_name = "app", .width = w, .height = h, .display_id = 1};
}

TEST(ProofshotTargets, SelectedDisplayIsTheFirstPrimaryElseTheFirst) {
    // Neither display is primary, so the first one is chosen. In the next call, displays 2 and 3
    // are both primary and the earlier one wins.
    EXPECT_EQ(proofshot::select_display({display(1, 0, 0, 10, 10), display(2, 0, 0, 10, 10)}).id, 1u);
    EXPECT_EQ(proofshot::select_display({display(1, 0, 0, 10, 10), display(2, 0, 0, 10, 10, 1, true),
                                         display(3, 0, 0, 10, 10, 1, true)})
                  .id,
              2u);
}

TEST(ProofshotTargets, ValidationRegion) {
    struct Case {
        const char* name;
        MonitorInfo display;
        Region want;
    };
    // Each region is a box centred in the display's logical size, clamped between 120 × 90 and 360
    // × 240. The scale plays no part in it: (1512 − 360) / 2 = 576 and (982 − 240) / 2 = 371. A
    // 361 × 241 display leaves a remainder of 1, which falls to the right and bottom. A 100 × 80
    // display gets the 120 × 90 minimum placed at its origin, larger than the display. 3840 × 1080
    // gives (3840 − 360) / 2 = 1740.
    const Case cases[] = {
        {"retina laptop", display(1, 0, 0, 1512, 982, 2.0), {576, 371, 360, 240}},
        {"offset display", display(1, -1920, 100, 1920, 1080), {-1920 + 780, 100 + 420, 360, 240}},
        {"odd remainder goes right and down", display(1, 0, 0, 361, 241), {0, 0, 360, 240}},
        {"narrow display starts at its origin", display(1, 50, 60, 100, 80), {50, 60, 120, 90}},
        {"between the bounds", display(1, 0, 0, 200, 100), {0, 0, 200, 100}},
        {"headless session screen", display(1, 0, 0, 3840, 1080), {1740, 420, 360, 240}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(proofshot::validation_region(c.display), c.want);
    }
}

TEST(ProofshotTargets, ContentWindows) {
    struct Case {
        const char* name;
        WindowInfo window;
        bool content;
    };
    // Untitled windows are not content when they are under 220 high or when width / height exceeds
    // 6. 1400 / 220 ≈ 6.36 is rejected, while 1320 / 220 = 6 passes. Whitespace titles, including
    // the ideographic space U+3000, count as untitled. A height of 0 excludes even a titled
    // window.
    const Case cases[] = {
        {"untitled strip under 220 high", window(1, 1000, 30), false},
        {"untitled, ratio over 6", window(1, 1400, 220), false},
        {"untitled, ratio exactly 6", window(1, 1320, 220), true},
        {"untitled ordinary window", window(1, 800, 600), true},
        {"blank title counts as untitled", window(1, 1000, 30, " \t\u3000"), false},
        {"any title makes a small window content", window(1, 200, 20, "Notes"), true},
        {"height 0 never is", window(1, 800, 0, "Notes"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(proofshot::is_content_window(c.window), c.content);
    }
}

TEST(ProofshotTargets, SelectedWindow) {
    EXPECT_EQ(proofshot::select_window({}), nullptr);
    // The largest content window; the later of two equal ones.
    std::vector<WindowInfo> equal{window(1, 800, 600, "a"), window(2, 600, 800, "b"), window(3, 100, 100, "c")};
    EXPECT_EQ(proofshot::select_window(equal)->id, 2u);
    // A larger strip does not beat a content window.
    std::vector<WindowInfo> mixed{window(1, 3000, 30), window(2, 300, 300, "x")};
    EXPECT_EQ(proofshot::select_window(mixed)->id, 2u);
    // Only strips: the larger one is chosen although it is no content window.
    std::vector<WindowInfo> strips{window(1, 1000, 30), window(2, 1200, 24)};
    EXPECT_EQ(proofshot::select_window(strips)->id, 1u);
    std::vector<WindowInfo> one{window(7, 10, 10)};
    EXPECT_EQ(proofshot::select_window(one)->id, 7u);
}

TEST(ProofshotTargets, WindowScaleComesFromItsDisplayElseTheSelectedOne) {
    const std::vector<MonitorInfo> displays{display(1, 0, 0, 10, 10, 2.0), display(5, 0, 0, 10, 10, 1.5)};
    WindowInfo w = window(1, 10, 10);
    w.display_id = 5;
    // Display 5 exists and gives 1.5. Display 9 is absent, so the scale falls back to the selected
    // display passed in, which gives 2.0.
    EXPECT_EQ(proofshot::window_scale(w, displays, displays[0]), 1.5);
    w.display_id = 9;
    EXPECT_EQ(proofshot::window_scale(w, displays, displays[0]), 2.0);
}

TEST(ProofshotTargets, ExpectedPixelSize) {
    struct Case {
        double w, h, scale;
        PixelSize want;
    };
    // Negative and NaN scales give 0 × 0. 4294967295 × 2 overflows `uint32_t` and is expected to
    // saturate at 4294967295.
    const Case cases[] = {
        {101, 100, 1.5, {152, 150}},  // 151.5 rounds away from zero
        {1512, 982, 2.0, {3024, 1964}},
        {360, 240, 2.0, {720, 480}},
        {10, 10, -1.0, {0, 0}},
        {4294967295.0, 1, 2.0, {4294967295u, 2}},
        {10, 10, std::numeric_limits<double>::quiet_NaN(), {0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(proofshot::expected_pixel_size(c.w, c.h, c.scale), c.want);
}

TEST(ProofshotTargets, RecordingDimensionsMatch) {
    struct Case {
        uint32_t aw, ah, ew, eh;
        bool match;
    };
    // A recording matches when both axes are within 2 of the expected size, or both are within 2
    // of twice the expected size. 1283 is 3 off and fails. 2558 × 1442 is within 2 of 2560 × 1440
    // and passes. 0 × 0 against 2 × 2 is within the tolerance, while 0 × 0 against 3 × 3 is not.
    // Doubling 2147483648 gives 4294967296, which does not fit, so it saturates and still matches
    // 4294967295.
    const Case cases[] = {
        {1280, 720, 1280, 720, true},
        {1282, 718, 1280, 720, true},
        {1283, 720, 1280, 720, false},
        {1280, 723, 1280, 720, false},
        {2558, 1442, 1280, 720, true},  // near twice the expected size
        {2563, 1440, 1280, 720, false},
        {1280, 1440, 1280, 720, false},  // one axis each way does not count
        {4294967295u, 4294967295u, 2147483648u, 2147483648u, true},  // doubling saturates
        {0, 0, 2, 2, true},
        {0, 0, 3, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.aw << "x" << c.ah << " vs " << c.ew << "x" << c.eh);
        EXPECT_EQ(proofshot::recording_dimensions_match(c.aw, c.ah, c.ew, c.eh), c.match);
    }
}

// The listing checks' values, in the order the manifest writes them.
TEST(ProofshotTargets, MonitorAndWindowJsonInManifestOrder) {
    MonitorInfo m = display(3, -10, 20, 1512, 982, 2.0, true);
    m.name = "Built-in Display";
    // `sorted_keys` orders the keys alphabetically before the comparison. The scale is written as
    // 2.0, keeping its decimal point.
    EXPECT_EQ(base::json::to_compact(validation::sorted_keys(proofshot::monitor_json(m))),
              R"({"height":982,"id":3,"is_primary":true,"name":"Built-in Display","scale_factor":2.0,)"
              R"("width":1512,"x":-10,"y":20})");
    WindowInfo w = window(9, 640, 480);
    w.is_on_screen = true;
    EXPECT_EQ(base::json::to_compact(validation::sorted_keys(proofshot::window_json(w))),
              R"({"app_name":"app","display_id":1,"height":480,"id":9,"is_on_screen":true,"title":"",)"
              R"("width":640})");
}

}  // namespace
