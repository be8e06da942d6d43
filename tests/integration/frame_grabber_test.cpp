// The frame grabber against real windows on the headless session's Xvfb: what an area and a
// window look like, windows marked not shared left out of the pixels, the cursor, scaling, and
// the failures a capture stream must see.
#include "platform/capture/frame_grabber.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/capture/shareable_content.h"
#include "capture_fixture.h"
#include "support/picture_checks.h"
#include "support/solid_window.h"
#include "support/x11_window_facts.h"

namespace {

using platform::capture::AreaShot;
using platform::capture::FrameGrabber;
using platform::capture::WindowShot;
using testing_x11::kTitleBarColor;
using testing_x11::kTitleBarHeight;
using testing_x11::pattern_mismatch;
using testing_x11::picture_of;
using testing_x11::solid_mismatch;
using testing_x11::TestWindow;

// The desktop colour set where the wallpaper should show through. It differs from black, which is
// what an area under a marked window shows when no wallpaper is set.
constexpr uint32_t kWallpaper = 0x805020;

class FrameGrabberTest : public testing_x11::CaptureTest {
protected:
    // A failed grab is reported and answers an empty frame, on which every check then fails.
    template <class Shot>
    platform::media::VideoFrame grab(const Shot& shot) {
        // The grab's result carries either a frame or a failure with a message and a kind
        // (FailuresNameTheGrab checks both). A frame is moved out, so each test reads a plain
        // VideoFrame.
        auto frame = grabber_->grab(shot);
        if (frame) return std::move(*frame);
        ADD_FAILURE() << frame.error().message;
        return {};
    }
};

// A shot whose output size equals the area's size, so no scaling happens: area(50, 50, 700, 500)
// gives a 700x500 frame. The cursor is left out unless asked for.
AreaShot area(int32_t x, int32_t y, uint32_t w, uint32_t h, bool cursor = false) {
    return AreaShot{.area = {x, y, w, h}, .output = {w, h}, .cursor = cursor};
}

TEST_F(FrameGrabberTest, AreaShowsTheWindowsAsStacked) {
    // Two overlapping windows. The second, at 300,200, is stacked above the first, at 100,100.
    auto windows = show({{.x = 100, .y = 100, .width = 400, .height = 300, .seed = 1},
                         {.x = 300, .y = 200, .width = 300, .height = 200, .seed = 2}});
    ASSERT_TRUE(windows);
    // The area starts at 50,50, so frame coordinates are screen coordinates minus 50: the first
    // window's corner lands at 50,50 and the second's at 250,150.
    const auto frame = grab(area(50, 50, 700, 500));
    ASSERT_EQ(frame.width, 700u);
    ASSERT_EQ(frame.height, 500u);
    // The stride counts bytes per row and may exceed four times the width, so pixels are addressed
    // through it.
    EXPECT_GE(frame.stride, 700u * 4);
    const auto picture = picture_of(frame);
    // The lower window where the upper one leaves it, the upper one whole.
    EXPECT_EQ(pattern_mismatch(picture, {50, 50, 200, 300}, 50, 50, 1), "");
    EXPECT_EQ(pattern_mismatch(picture, {50, 50, 400, 100}, 50, 50, 1), "");
    EXPECT_EQ(pattern_mismatch(picture, {250, 150, 300, 200}, 250, 150, 2), "");
    // Samples every 37th row and 41st column. Byte 3 of each BGRA pixel is alpha, which must be
    // fully opaque.
    for (uint32_t y = 0; y < frame.height; y += 37)
        for (uint32_t x = 0; x < frame.width; x += 41)
            ASSERT_EQ(frame.bgra.get()[y * frame.stride + x * 4 + 3], 0xFF) << "not opaque";
}

// The marked window's rectangle shows what lies under it: the lower window, the wallpaper where
// no window is, and the unmarked window stacked above it; the rest of the screen is untouched.
TEST_F(FrameGrabberTest, MarkedWindowIsLeftOutAndWhatIsUnderItShows) {
    // The marked window spans 300..700 by 200..500. It covers part of window 1, and window 3 at
    // 560,260 is stacked above it.
    auto windows = show({{.x = 100, .y = 100, .width = 400, .height = 300, .seed = 1},
                         {.x = 300, .y = 200, .width = 400, .height = 300, .seed = 2,
                          .marked = true},
                         {.x = 560, .y = 260, .width = 100, .height = 100, .seed = 3}},
                        {.wallpaper = kWallpaper, .pointer = testing_x11::kPointerAside.pointer});
    ASSERT_TRUE(windows);
    const auto check_hidden = [&](const char* when) {
        SCOPED_TRACE(when);
        const auto picture = picture_of(grab(area(0, 0, 1000, 700)));
        // All 400x300 of window 1 shows, including the 200x200 part the marked window covers on
        // screen.
        EXPECT_EQ(pattern_mismatch(picture, {100, 100, 400, 300}, 100, 100, 1), "");
        // Columns 500..560 of the marked rectangle have no window under them. The same holds below
        // window 1 (y 400..500) left of window 3 (x 300..560).
        EXPECT_EQ(solid_mismatch(picture, {500, 200, 60, 300}, kWallpaper), "");
        EXPECT_EQ(solid_mismatch(picture, {300, 400, 260, 100}, kWallpaper), "");
        EXPECT_EQ(pattern_mismatch(picture, {560, 260, 100, 100}, 560, 260, 3), "");
    };
    check_hidden("marked from the start");

    // Passing true clears the mark. The same grabber is reused, so the mark is looked up at grab
    // time.
    ASSERT_TRUE(platform::capture::set_window_shared(windows->ids()[1], true).has_value());
    {
        SCOPED_TRACE("unmarked: the same grabber sees the change");
        const auto picture = picture_of(grab(area(0, 0, 1000, 700)));
        // Unmarked, window 2 shows on top. Its width of 260 stops at x 560, where window 3 sits
        // above it.
        EXPECT_EQ(pattern_mismatch(picture, {300, 200, 260, 300}, 300, 200, 2), "");
        EXPECT_EQ(pattern_mismatch(picture, {100, 100, 200, 100}, 100, 100, 1), "");
    }
    ASSERT_TRUE(platform::capture::set_window_shared(windows->ids()[1], false).has_value());
    check_hidden("marked again");
}

// The grabber keeps whether a client's marks count by the client's id base. A client that leaves
// frees its base, and the server gives the lowest free one to the next client: another program
// that connects right after this process's window went must not inherit its answer.
TEST_F(FrameGrabberTest, AnotherProgramGivenTheIdsOfAWindowThatWentIsNotTakenForUs) {
    // The same marked window is shown twice: first by this process, then by another one.
    const testing_x11::Desktop desktop{.wallpaper = kWallpaper, .pointer = testing_x11::kPointerAside.pointer};
    const TestWindow marked{.x = 200, .y = 200, .width = 300, .height = 300, .seed = 4, .marked = true};
    uint32_t ours = 0;
    {
        auto windows = show({marked}, desktop);
        ASSERT_TRUE(windows);
        ours = windows->ids()[0];
        EXPECT_EQ(solid_mismatch(picture_of(grab(area(200, 200, 300, 300))), {0, 0, 300, 300}, kWallpaper), "");
    }
    auto windows = show({marked}, desktop, testing_x11::MadeBy::OtherProcess);
    ASSERT_TRUE(windows);
    // Xvfb's clients own ids below 2^21 each (its 256 clients' mask).
    ASSERT_EQ(windows->ids()[0] >> 21, ours >> 21) << "the other program got another client's ids";
    // The other program's window carries the same mark, yet its pattern shows: its marks are not
    // taken for this process's.
    EXPECT_EQ(pattern_mismatch(picture_of(grab(area(200, 200, 300, 300))), {0, 0, 300, 300}, 0, 0, 4), "");
}

TEST_F(FrameGrabberTest, WithoutWallpaperTheDesktopUnderAMarkedWindowIsBlack) {
    auto windows = show({{.x = 200, .y = 200, .width = 300, .height = 300, .seed = 4,
                          .marked = true}});
    ASSERT_TRUE(windows);
    const auto picture = picture_of(grab(area(200, 200, 300, 300)));
    // No wallpaper was given here, unlike the tests that pass kWallpaper.
    EXPECT_EQ(solid_mismatch(picture, {0, 0, 300, 300}, 0x000000), "");
}

TEST_F(FrameGrabberTest, WindowAloneIgnoresWhatCoversIt) {
    auto windows = show({{.x = 100, .y = 100, .width = 400, .height = 300, .seed = 1},
                         {.x = 200, .y = 150, .width = 400, .height = 300, .seed = 2}});
    ASSERT_TRUE(windows);
    // A window shot reads only that window's pixels. Window 2 covers its right part on screen, yet
    // the whole seed-1 pattern comes back.
    const auto frame = grab(WindowShot{.window_id = windows->ids()[0], .output = {400, 300}});
    ASSERT_EQ(frame.width, 400u);
    ASSERT_EQ(frame.height, 300u);
    EXPECT_EQ(pattern_mismatch(picture_of(frame), {0, 0, 400, 300}, 0, 0, 1), "");
}

// GetImage refuses windows that reach past the screen's edge; their own pixels are still there.
TEST_F(FrameGrabberTest, WindowAlonePartlyOffTheScreen) {
    // The first window starts 100 pixels left of the screen. The second ends at 4040,1150.
    auto windows = show({{.x = -100, .y = 100, .width = 300, .height = 200, .seed = 1},
                         {.x = 3740, .y = 950, .width = 300, .height = 200, .seed = 2}});
    ASSERT_TRUE(windows);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto frame = grab(WindowShot{.window_id = windows->ids()[i], .output = {300, 200}});
        EXPECT_EQ(pattern_mismatch(picture_of(frame), {0, 0, 300, 200}, 0, 0, uint32_t(i + 1)),
                  "");
    }
}

TEST_F(FrameGrabberTest, WindowAloneInAFrameIncludesTheFrame) {
    auto windows = show({{.x = 100, .y = 100, .width = 300, .height = 200, .seed = 5,
                          .framed = true}});
    ASSERT_TRUE(windows);
    // A framed window's shot covers its frame, which adds the title bar above the 200 rows of the
    // window itself.
    const uint32_t height = 200 + kTitleBarHeight;
    const auto frame = grab(WindowShot{.window_id = windows->ids()[0], .output = {300, height}});
    const auto picture = picture_of(frame);
    // The title bar fills the top strip. The window's pattern starts below it, its origin shifted
    // down by kTitleBarHeight.
    EXPECT_EQ(solid_mismatch(picture, {0, 0, 300, kTitleBarHeight}, kTitleBarColor), "");
    EXPECT_EQ(pattern_mismatch(picture, {0, kTitleBarHeight, 300, 200}, 0, kTitleBarHeight, 5),
              "");
}

// Windows with an alpha channel are composed rather than read straight.
TEST_F(FrameGrabberTest, AlphaWindowsAloneAndUnderAMarkedWindow) {
    // The marked window lies exactly over the alpha window, at the same place and size.
    auto windows = show({{.x = 100, .y = 100, .width = 300, .height = 200, .seed = 6,
                          .argb = true},
                         {.x = 100, .y = 100, .width = 300, .height = 200, .seed = 7,
                          .marked = true}});
    ASSERT_TRUE(windows);
    const auto alone = grab(WindowShot{.window_id = windows->ids()[0], .output = {300, 200}});
    EXPECT_EQ(pattern_mismatch(picture_of(alone), {0, 0, 300, 200}, 0, 0, 6), "");
    // In the area grab the marked window is left out, so only the alpha window's pattern shows,
    // with nothing blended into it.
    const auto desktop = grab(area(100, 100, 300, 200));
    EXPECT_EQ(pattern_mismatch(picture_of(desktop), {0, 0, 300, 200}, 0, 0, 6), "");
}

TEST_F(FrameGrabberTest, MarkedWindowAloneIsBlack) {
    auto windows = show({{.x = 100, .y = 100, .width = 200, .height = 100, .seed = 1,
                          .marked = true}});
    ASSERT_TRUE(windows);
    // Shot alone, a marked window is black. In area grabs, by contrast, what lies under a marked
    // window shows.
    const auto frame = grab(WindowShot{.window_id = windows->ids()[0], .output = {200, 100}});
    EXPECT_EQ(solid_mismatch(picture_of(frame), {0, 0, 200, 100}, 0x000000), "");
}

TEST_F(FrameGrabberTest, ScalesToTheRequestedSize) {
    auto windows = show({{.x = 0, .y = 0, .width = 640, .height = 320, .seed = 2}});
    ASSERT_TRUE(windows);
    // A 640x320 area scaled into 320x160, half in each direction.
    const auto frame = grab(AreaShot{.area = {0, 0, 640, 320}, .output = {320, 160}});
    ASSERT_EQ(frame.width, 320u);
    ASSERT_EQ(frame.height, 160u);
    // Every cell centre of the half-size picture keeps its colour.
    const auto picture = picture_of(frame);
    // Output pixel x,y stands for source pixel 2x,2y. Each of the three colour bytes (shifts 0, 8
    // and 16) may differ by up to 8 from the source colour.
    for (uint32_t y = 8; y < 160; y += 16)
        for (uint32_t x = 8; x < 320; x += 16) {
            const uint32_t want = testing_x11::pattern_color(2, x * 2, y * 2);
            const uint32_t got = picture.rgb(x, y);
            for (int shift : {0, 8, 16})
                ASSERT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), 8)
                    << x << "," << y;
        }
}

TEST_F(FrameGrabberTest, CursorIsDrawnOnlyWhenAsked) {
    // The pointer at screen 260,260 is at 160,160 in the area, which starts at 100,100.
    auto windows = show({{.x = 100, .y = 100, .width = 320, .height = 320, .seed = 3}},
                        {.pointer = {{260, 260}}});
    ASSERT_TRUE(windows);
    const auto with = picture_of(grab(area(100, 100, 320, 320, true)));
    const auto without = picture_of(grab(area(100, 100, 320, 320, false)));
    const auto alone = picture_of(
        grab(WindowShot{.window_id = windows->ids()[0], .output = {320, 320}, .cursor = false}));
    EXPECT_EQ(pattern_mismatch(without, {0, 0, 320, 320}, 0, 0, 3), "");
    EXPECT_EQ(pattern_mismatch(alone, {0, 0, 320, 320}, 0, 0, 3), "");
    int changed = 0;
    // Counts the pixels in the 40x40 square around the pointer that differ from the pattern; more
    // than 20 means a cursor was drawn.
    for (uint32_t y = 140; y < 180; ++y)
        for (uint32_t x = 140; x < 180; ++x)
            changed += with.rgb(x, y) != testing_x11::pattern_color(3, x, y);
    EXPECT_GT(changed, 20) << "no cursor around the pointer";
    // Columns 0..119 lie at least 40 pixels left of the pointer and must be untouched.
    for (uint32_t y = 0; y < 320; y += 7)
        for (uint32_t x = 0; x < 120; x += 7)
            ASSERT_EQ(with.rgb(x, y), testing_x11::pattern_color(3, x, y)) << "cursor far away";
}

// Grabs of what changed: a frame only when something the frame shows changed (pixels on the
// screen, pixels under a marked window that the screen does not show, the pointer over the
// area), and then the same picture a full grab makes.
TEST_F(FrameGrabberTest, ChangesGrabsMakeAFrameOnlyWhenWhatTheyShowChanged) {
    auto windows = show({{.x = 100, .y = 100, .width = 400, .height = 300, .seed = 1},
                         {.x = 300, .y = 200, .width = 300, .height = 200, .seed = 2, .marked = true}},
                        {.wallpaper = kWallpaper, .pointer = testing_x11::kPointerAside.pointer});
    ASSERT_TRUE(windows);
    // Beneath everything, inside the marked window and beside the lower pattern window.
    auto beneath = testing_x11::SolidWindow::show(540, 300, 40, 40, 0x10C040, true);
    ASSERT_TRUE(beneath) << beneath.error();
    // The cursor is included, so pointer moves over the area count as changes.
    const auto shot = area(0, 0, 800, 600, true);
    // grab_changes answers an error, an empty result when nothing changed, or a frame. An error
    // fails the test, and both failure and no change map to nullopt.
    const auto next = [&]() -> std::optional<testing_x11::Picture> {
        auto frame = grabber_->grab_changes(shot);
        if (!frame) ADD_FAILURE() << frame.error().message;
        if (!frame || !*frame) return std::nullopt;
        return picture_of(**frame);
    };
    const auto expect_full = [&](const std::optional<testing_x11::Picture>& changed, const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(changed) << "no frame";
        // The changes frame must match, pixel for pixel, a full grab made right after it.
        const auto full = picture_of(grab(shot));
        for (uint32_t y = 0; y < full.height; ++y)
            for (uint32_t x = 0; x < full.width; ++x)
                ASSERT_EQ(changed->rgb(x, y), full.rgb(x, y)) << "at " << x << "," << y;
    };

    // The first changes grab has nothing earlier to compare with, so it yields a whole frame.
    expect_full(next(), "the first grab");
    EXPECT_FALSE(next().has_value()) << "nothing changed";
    EXPECT_FALSE(next().has_value()) << "still nothing";

    auto shown = testing_x11::SolidWindow::show(20, 450, 100, 60, 0x2080E0);
    ASSERT_TRUE(shown) << shown.error();
    expect_full(next(), "a window shown");
    shown->paint(0xE02080);
    auto painted = next();
    expect_full(painted, "a window painted");
    // The window spans 20..120 by 450..510, so 70,480 is inside it.
    EXPECT_EQ(painted->rgb(70, 480), 0xE02080u);
    EXPECT_FALSE(next().has_value());

    beneath->paint(0xC0C0C0);  // the screen shows the marked window there: no damage
    auto under = next();
    expect_full(under, "painted under the marked window");
    // The point 560,320 lies inside the beneath window, at 540..580 by 300..340.
    EXPECT_EQ(under->rgb(560, 320), 0xC0C0C0u);
    EXPECT_FALSE(next().has_value());

    // 700,550 is inside the 800x600 area.
    testing_x11::warp_pointer(700, 550);
    expect_full(next(), "the pointer moved into the area");
    EXPECT_FALSE(next().has_value());
    // Leaving the area still makes a frame, since the cursor drawn in the last frame must go.
    testing_x11::warp_pointer(3830, 1070);
    expect_full(next(), "the pointer left");
    // The pointer moves from one place outside the area to another, so nothing the frame shows
    // changes.
    testing_x11::warp_pointer(3800, 1000);
    EXPECT_FALSE(next().has_value()) << "the pointer moved far from the area";
}

// The views one-off screenshots encode from: the same pictures, in the grabber's memory.
TEST_F(FrameGrabberTest, ViewsShowTheSamePictureAsFrames) {
    auto windows = show({{.x = 0, .y = 0, .width = 640, .height = 320, .seed = 5},
                         {.x = 100, .y = 100, .width = 200, .height = 100, .seed = 6}});
    ASSERT_TRUE(windows);
    // Views are BGRA rows, stride bytes apart. Bytes 2, 1 and 0 are packed into 0xRRGGBB for the
    // checks, and byte 3 must be opaque. The lambda copies v so it can be called later.
    const auto picture = [](const platform::image::PixelView& v) {
        return testing_x11::Picture{v.width, v.height, [v](uint32_t x, uint32_t y) {
                                        const uint8_t* p = v.data + size_t(y) * v.stride + x * 4;
                                        EXPECT_EQ(p[3], 0xFF) << "not opaque at " << x << "," << y;
                                        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                                    }};
    };
    auto area_view = grabber_->grab_view(area(0, 0, 640, 320));
    ASSERT_TRUE(area_view.has_value()) << area_view.error();
    // Only the left 100 columns are checked against seed 5, because window 2 covers 100..300 by
    // 100..200.
    EXPECT_EQ(pattern_mismatch(picture(*area_view), {0, 0, 100, 320}, 0, 0, 5), "");
    EXPECT_EQ(pattern_mismatch(picture(*area_view), {100, 100, 200, 100}, 100, 100, 6), "");

    auto window_view =
        grabber_->grab_view(WindowShot{.window_id = windows->ids()[0], .output = {640, 320}});
    ASSERT_TRUE(window_view.has_value()) << window_view.error();
    EXPECT_EQ(pattern_mismatch(picture(*window_view), {0, 0, 640, 320}, 0, 0, 5), "");

    // Window 2 is 200x100, scaled here to 100x50.
    auto half = grabber_->grab_view(
        WindowShot{.window_id = windows->ids()[1], .output = {100, 50}});
    ASSERT_TRUE(half.has_value()) << half.error();
    ASSERT_EQ(half->width, 100u);
    ASSERT_EQ(half->height, 50u);
    // At half size, view pixel 8,8 stands for window pixel 16,16.
    EXPECT_EQ(picture(*half).rgb(8, 8), testing_x11::pattern_color(6, 16, 16));
}

TEST_F(FrameGrabberTest, FailuresNameTheGrab) {
    // The window exists but is not mapped, so the kind is WindowNotMapped, not Failed.
    auto windows = show({{.x = 100, .y = 100, .width = 200, .height = 100, .seed = 1,
                          .mapped = false}});
    ASSERT_TRUE(windows);
    auto unmapped =
        grabber_->grab(WindowShot{.window_id = windows->ids()[0], .output = {200, 100}});
    ASSERT_FALSE(unmapped.has_value());
    EXPECT_EQ(unmapped.error().kind, platform::capture::GrabFailure::WindowNotMapped);
    EXPECT_EQ(unmapped.error().message,
              "grab window " + std::to_string(windows->ids()[0]) + ": the window is not mapped");

    auto missing = grabber_->grab(WindowShot{.window_id = 12345, .output = {10, 10}});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, platform::capture::GrabFailure::Failed);
    EXPECT_EQ(missing.error().message, "grab window 12345: no such window on the screen");

    // Only the prefix naming the area is checked; the rest of the message is not.
    auto outside = grabber_->grab(area(3800, 0, 100, 100));
    ASSERT_FALSE(outside.has_value());
    EXPECT_TRUE(outside.error().message.starts_with("grab area 3800,0 100x100: ")) << outside.error().message;

    // A zero output width is refused with its own message.
    auto empty = grabber_->grab(AreaShot{.area = {0, 0, 10, 10}, .output = {0, 10}});
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().message, "grab area 0,0 10x10: empty output size");

    // The grabber goes on working after failures.
    auto after = grabber_->grab(area(0, 0, 10, 10));
    EXPECT_TRUE(after.has_value()) << after.error().message;
}

// One grabber per thread, grabbing at the same time; frames outlive their grabber.
TEST_F(FrameGrabberTest, GrabbersOnSeveralThreads) {
    auto windows = show({{.x = 0, .y = 0, .width = 256, .height = 256, .seed = 1},
                         {.x = 300, .y = 0, .width = 256, .height = 256, .seed = 2}});
    ASSERT_TRUE(windows);
    // Each thread writes only its own slot. The main thread reads the slots only after join.
    std::vector<std::string> problems(2);
    std::vector<platform::media::VideoFrame> last(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            auto own = FrameGrabber::open();
            if (!own) {
                problems[t] = own.error();
                return;
            }
            // The loop stops at the first failure, keeping that failure's message.
            for (int i = 0; i < 20 && problems[t].empty(); ++i) {
                // Thread t reads the 256x256 square at x = 300 * t, which is window t + 1.
                auto frame = own->grab(area(300 * t, 0, 256, 256));
                if (!frame) problems[t] = frame.error().message;
                else last[t] = std::move(*frame);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(problems[t], "");
        EXPECT_EQ(pattern_mismatch(picture_of(last[t]), {0, 0, 256, 256}, 0, 0, uint32_t(t + 1)),
                  "");
    }
}

}  // namespace
