// Screenshots, thumbnails and the capture-target lists on the headless session's Xvfb, as the
// front end receives them: WebP bytes decoded back to the pixels the test painted, and the
// window and monitor records.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "capture/macos/screenshots.h"
#include "capture/macos/target_listing.h"
#include "commands/capture_targets.h"
#include "commands/screenshots.h"
#include "platform/capture/shareable_content.h"
#include "platform/image/webp.h"
#include "capture_fixture.h"
#include "support/picture_checks.h"

namespace {

using capture::macos::MonitorInfo;
using capture::macos::WindowInfo;
using platform::image::RgbaImage;
using testing_x11::pattern_mismatch;
using testing_x11::picture_of;
using testing_x11::solid_mismatch;
using testing_x11::TestWindow;

// Lossy WebP at quality 90 keeps the centre of each pattern cell within a few levels.
constexpr int kTolerance = 24;
// The wallpaper colour the marked-window test paints behind its windows; the solid checks there
// expect it wherever only the marked window lay.
constexpr uint32_t kWallpaper = 0x2060A0;

// Each test starts with no cached capture-target list and ends with the monitor layout reset, so a
// split screen set up by one test does not carry into the next.
class ScreenshotsTest : public testing_x11::CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        // Cleared after the base setup: a target list cached earlier could still be served and
        // miss the windows this test shows, as ClearingTheCacheShowsNewWindows demonstrates.
        capture::macos::clear_capture_targets_cache();
    }
    void TearDown() override { testing_x11::reset_monitors(); }
};

// The decoded image, or an empty one (after reporting why) on which every check fails.
RgbaImage decoded(const base::Result<std::vector<uint8_t>>& bytes) {
    // ADD_FAILURE records a non-fatal failure and the test goes on; the returned empty image has
    // width and height 0, so the caller's size ASSERT_EQ stops the test right after.
    if (!bytes) {
        ADD_FAILURE() << bytes.error();
        return {};
    }
    auto image = platform::image::decode_webp(*bytes);
    if (!image) {
        ADD_FAILURE() << image.error();
        return {};
    }
    return std::move(*image);
}

// pattern_mismatch takes the rectangle to check, where the window's origin falls in the picture,
// the seed and the tolerance, and returns "" on a match.
TEST_F(ScreenshotsTest, RegionDecodesToThePatternUnderIt) {
    auto windows = show({{.x = 200, .y = 150, .width = 640, .height = 480, .seed = 1}});
    ASSERT_TRUE(windows);
    // The region starts 100 right of and 50 below the window's corner at (200, 150), so in the
    // image the window's origin sits at (-100, -50).
    const auto image = decoded(commands::capture_region(300, 200, 320, 240));
    ASSERT_EQ(image.width, 320u);
    ASSERT_EQ(image.height, 240u);
    EXPECT_EQ(pattern_mismatch(picture_of(image), {0, 0, 320, 240}, -100, -50, 1, kTolerance), "");
}

TEST_F(ScreenshotsTest, RegionPastTheRightEdgeIsCutThere) {
    ASSERT_TRUE(testing_x11::split_screen(true).has_value());
    auto windows = show({{.x = 1700, .y = 100, .width = 220, .height = 300, .seed = 2}});
    ASSERT_TRUE(windows);
    // The centre (1800, 250) is on the left monitor, which ends at 1920.
    const auto image = decoded(commands::capture_region(1700, 100, 400, 300));
    ASSERT_EQ(image.width, 220u);
    ASSERT_EQ(image.height, 300u);
    EXPECT_EQ(pattern_mismatch(picture_of(image), {0, 0, 220, 300}, 0, 0, 2, kTolerance), "");
}

TEST_F(ScreenshotsTest, WindowScreenshotShowsOnlyThatWindow) {
    auto windows = show({{.x = 100, .y = 100, .width = 400, .height = 300, .seed = 3},
                         {.x = 250, .y = 200, .width = 400, .height = 300, .seed = 4}});
    ASSERT_TRUE(windows);
    // The seed-4 window covers the part of the first window from (250, 200) on, yet the whole
    // 400x300 must still match seed 3's pattern.
    const auto image = decoded(commands::capture_window(windows->ids()[0]));
    ASSERT_EQ(image.width, 400u);
    ASSERT_EQ(image.height, 300u);
    EXPECT_EQ(pattern_mismatch(picture_of(image), {0, 0, 400, 300}, 0, 0, 3, kTolerance), "");
}

// A window marked not shared is missing from a display screenshot: the window below it and the
// wallpaper show through, while the same window is on the screen the user sees.
TEST_F(ScreenshotsTest, MarkedWindowIsAbsentFromADisplayScreenshot) {
    auto windows = show({{.x = 100, .y = 100, .width = 400, .height = 300, .seed = 5},
                         {.x = 300, .y = 200, .width = 400, .height = 300, .seed = 6,
                          .marked = true}},
                        {.wallpaper = kWallpaper, .pointer = testing_x11::kPointerAside.pointer});
    ASSERT_TRUE(windows);
    // Without a split the screen is one 3840x1080 display, and the image coordinates are screen
    // coordinates.
    const auto image = decoded(commands::capture_screenshot(std::nullopt));
    ASSERT_EQ(image.width, 3840u);
    ASSERT_EQ(image.height, 1080u);
    const auto picture = picture_of(image);
    EXPECT_EQ(pattern_mismatch(picture, {100, 100, 400, 300}, 100, 100, 5, kTolerance), "");
    // x 500..700, y 200..500 is covered only by the marked window (it spans 300..700 by 200..500,
    // the seed-5 window ends at x 500), so the wallpaper must show there.
    EXPECT_EQ(solid_mismatch(picture, {500, 200, 200, 300}, kWallpaper, kTolerance), "");
    // Below the seed-5 window's bottom at y 400, the marked window is again the only one covering
    // this strip.
    EXPECT_EQ(solid_mismatch(picture, {300, 400, 200, 100}, kWallpaper, kTolerance), "");

    // Sharing the window again is expected to bring it back; its full rectangle is checked at its
    // own screen position with seed 6.
    ASSERT_TRUE(platform::capture::set_window_shared(windows->ids()[1], true).has_value());
    const auto unmarked = decoded(commands::capture_screenshot(std::nullopt));
    EXPECT_EQ(pattern_mismatch(picture_of(unmarked), {300, 200, 400, 300}, 300, 200, 6,
                               kTolerance),
              "")
        << "the window is on the screen once it is shared again";
}

TEST_F(ScreenshotsTest, FullscreenPicksTheDisplayById) {
    ASSERT_TRUE(testing_x11::split_screen(true).has_value());
    auto windows = show({{.x = 100, .y = 100, .width = 300, .height = 200, .seed = 1},
                         {.x = 2020, .y = 100, .width = 300, .height = 200, .seed = 2}});
    ASSERT_TRUE(windows);
    auto monitors = commands::list_monitors();
    ASSERT_TRUE(monitors.has_value()) << monitors.error();
    ASSERT_EQ(monitors->size(), 2u);
    // list_monitors gives the left display first and the right one second, as
    // MonitorsOfASplitScreen checks.
    const uint32_t left = (*monitors)[0].id, right = (*monitors)[1].id;
    struct Case {
        const char* name;
        std::optional<uint32_t> id;
        uint32_t seed;
    };
    // A missing id and one that matches no display both fall back to the first, left display,
    // which shows the seed-1 window.
    const Case cases[] = {{"no id: the first display", std::nullopt, 1},
                          {"unknown id: the first display", 424242, 1},
                          {"the left one", left, 1},
                          {"the right one", right, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = decoded(commands::capture_screenshot(c.id));
        ASSERT_EQ(image.width, 1920u);
        ASSERT_EQ(image.height, 1080u);
        // Each display's image starts at its own left edge: the right window at x 2020 appears at
        // 2020 - 1920 = 100, so one rectangle serves all cases.
        EXPECT_EQ(pattern_mismatch(picture_of(image), {100, 100, 300, 200}, 100, 100, c.seed,
                                   kTolerance),
                  "");
    }
}

TEST_F(ScreenshotsTest, ThumbnailsShrinkToTheLongerSideAndNeverGrow) {
    auto windows = show({{.x = 0, .y = 0, .width = 1600, .height = 900, .seed = 1},
                         {.x = 1700, .y = 0, .width = 200, .height = 100, .seed = 2}});
    ASSERT_TRUE(windows);
    // The longer side 1600 shrinks to 320, a factor of 0.2, so 900 becomes 180.
    const auto wide = decoded(commands::capture_window_thumbnail(windows->ids()[0], 320));
    EXPECT_EQ(wide.width, 320u);
    EXPECT_EQ(wide.height, 180u);
    // 200x100 is already within 320 on both sides, so it keeps its size.
    const auto small = decoded(commands::capture_window_thumbnail(windows->ids()[1], 320));
    ASSERT_EQ(small.width, 200u);
    ASSERT_EQ(small.height, 100u);
    // Quality 60 is coarser than screenshots' 90.
    EXPECT_EQ(pattern_mismatch(picture_of(small), {0, 0, 200, 100}, 0, 0, 2, 40), "");
}

TEST_F(ScreenshotsTest, UnknownWindowIsNotFound) {
    // Both commands return the same result type, so one list can hold them and both must give the
    // same error text.
    for (const auto& result : {commands::capture_window(12345),
                               commands::capture_window_thumbnail(12345, 320)}) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "capture failed: window 12345 not found");
    }
}

// ---- the lists ----------------------------------------------------------------------------------

TEST_F(ScreenshotsTest, MonitorsOfASplitScreen) {
    ASSERT_TRUE(testing_x11::split_screen(false).has_value());
    auto displays = platform::capture::displays();
    ASSERT_TRUE(displays.has_value()) << displays.error();
    ASSERT_EQ(displays->size(), 2u);
    auto monitors = commands::list_monitors();
    ASSERT_TRUE(monitors.has_value()) << monitors.error();
    ASSERT_EQ(monitors->size(), 2u);
    // The ids come from platform::capture::displays in the same order; the two records differ in
    // name, x origin and the last field.
    EXPECT_EQ((*monitors)[0], (MonitorInfo{(*displays)[0].id, "mivor-left", 0, 0, 1920,
                                           1080, 1.0, true}));
    EXPECT_EQ((*monitors)[1], (MonitorInfo{(*displays)[1].id, "mivor-right", 1920, 0, 1920, 1080,
                                           1.0, false}));
}

TEST_F(ScreenshotsTest, WindowListKeepsWhatTheUserCanPickAndNamesItsDisplay) {
    ASSERT_TRUE(testing_x11::split_screen(true).has_value());
    auto windows = show({
        {.x = 100, .y = 100, .width = 400, .height = 300, .title = "Left", .instance = "left",
         .klass = "LeftApp"},
        {.x = 2000, .y = 100, .width = 400, .height = 300, .title = "Right"},
        {.x = 100, .y = 500, .width = 400, .height = 300, .title = "Hidden", .mapped = false},
        {.x = 600, .y = 100, .width = 40, .height = 300, .title = "Narrow"},
        {.x = 600, .y = 500, .width = 400, .height = 300, .instance = "u", .klass = "Untitled"},
        {.x = 0, .y = 1040, .width = 1920, .height = 40, .title = "Panel", .type = "dock"},
        {.x = 700, .y = 100, .width = 200, .height = 200, .title = "Menu",
         .override_redirect = true},
    });
    ASSERT_TRUE(windows);
    auto monitors = commands::list_monitors();
    ASSERT_TRUE(monitors.has_value()) << monitors.error();
    auto listed = commands::list_windows();
    ASSERT_TRUE(listed.has_value()) << listed.error();
    // Only the windows this test showed are kept, since the session may list others.
    std::vector<WindowInfo> ours;
    for (const auto& w : *listed)
        if (std::find(windows->ids().begin(), windows->ids().end(), w.id) != windows->ids().end())
            ours.push_back(w);
    const auto& ids = windows->ids();
    // Of the seven windows, the 40-wide one, the untitled one, the dock and the override-redirect
    // menu are absent; the unmapped Hidden stays with false where the others have true. The order
    // is the reverse of creation, the third field is the class where one was given, and each
    // window names the monitor holding it (x 2000 is past 1920, so Right is on the right monitor).
    EXPECT_EQ(ours, (std::vector<WindowInfo>{
                        {ids[2], "Hidden", "", 400, 300, false, (*monitors)[0].id},
                        {ids[1], "Right", "", 400, 300, true, (*monitors)[1].id},
                        {ids[0], "Left", "LeftApp", 400, 300, true, (*monitors)[0].id},
                    }));
}

TEST_F(ScreenshotsTest, ClearingTheCacheShowsNewWindows) {
    auto first = show({{.x = 10, .y = 10, .width = 200, .height = 200, .title = "First"}});
    ASSERT_TRUE(first);
    // This listing may fill the cache before the second window exists.
    auto before = commands::list_windows();
    ASSERT_TRUE(before.has_value()) << before.error();
    auto second = show({{.x = 300, .y = 10, .width = 200, .height = 200, .title = "Second"}});
    ASSERT_TRUE(second);
    const auto has_second = [&](const std::vector<WindowInfo>& list) {
        return std::any_of(list.begin(), list.end(),
                           [&](const WindowInfo& w) { return w.id == second->ids()[0]; });
    };
    // Only when this machine answered within the cache's life does the cached list apply.
    if (auto cached = capture::macos::cached_capture_targets()) {
        EXPECT_FALSE(has_second(cached->windows));
    }
    // Once the cache is cleared, list_windows must query again and find the second window.
    capture::macos::clear_capture_targets_cache();
    auto after = commands::list_windows();
    ASSERT_TRUE(after.has_value()) << after.error();
    EXPECT_TRUE(has_second(*after));
}

}  // namespace
