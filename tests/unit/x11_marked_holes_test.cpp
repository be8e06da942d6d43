// Where a grabber leaves marked windows out of an area, from one listing of the windows to the
// next: the marked windows shown, grown by a compositing manager's shadow while one runs, and the
// rectangles such a manager may still show after a marked window left them (hidden, moved, or
// hidden before the grabber began), until their time is up; cut to the area.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

// After gtest: it brings Xlib, whose macros (None, Bool) clash with gtest's names.
#include "platform/capture/x11_marked_holes.h"

namespace {

using platform::capture::kLinger;
using platform::capture::kShadowMargin;
using platform::capture::follow_marked;
using platform::capture::holes_in;
using platform::capture::let_go;
using platform::capture::marked_region;
using platform::capture::MarkedWindows;
using platform::capture::PixelRect;
using platform::x11::StackWindow;
using Clock = std::chrono::steady_clock;

constexpr int32_t kM = int32_t(kShadowMargin);

StackWindow window(::Window frame, int x, int y, uint32_t width, uint32_t height, bool viewable, bool marked) {
    StackWindow w;
    w.frame = frame;
    w.client = frame + 1;
    w.x = x;
    w.y = y;
    w.width = width;
    w.height = height;
    w.viewable = viewable;
    w.marked = marked;
    return w;
}

std::vector<std::vector<int64_t>> as_numbers(const std::vector<PixelRect>& rects) {
    std::vector<std::vector<int64_t>> out;
    for (const auto& r : rects) out.push_back({r.x, r.y, r.width, r.height});
    return out;
}

const PixelRect kScreen{0, 0, 1000, 800};

TEST(MarkedHoles, FollowTheMarkedWindowsFromListingToListing) {
    const auto overlay = window(10, 200, 100, 50, 40, true, true);
    const auto moved = window(10, 600, 100, 50, 40, true, true);
    const auto hidden = window(10, 200, 100, 50, 40, false, true);
    const auto plain = window(20, 100, 100, 300, 300, true, false);
    struct Case {
        const char* name;
        bool composited;
        std::vector<StackWindow> before, after;  // two listings, the first the grabber's first
        std::vector<std::vector<int64_t>> holes;  // after the second
    };
    const Case cases[] = {
        {"plain server: the window's own rectangle", false, {plain, overlay}, {plain, overlay}, {{200, 100, 50, 40}}},
        {"plain server: a hidden window leaves nothing behind", false, {overlay}, {hidden}, {}},
        {"plain server: a moved window is left out where it is", false, {overlay}, {moved}, {{600, 100, 50, 40}}},
        {"manager: grown by its shadow", true, {overlay}, {overlay},
         {{200 - kM, 100 - kM, 50 + 2 * kShadowMargin, 40 + 2 * kShadowMargin}}},
        {"manager: a hidden window lingers", true, {overlay}, {hidden},
         {{200 - kM, 100 - kM, 50 + 2 * kShadowMargin, 40 + 2 * kShadowMargin}}},
        {"manager: a moved window lingers where it was", true, {overlay}, {moved},
         {{600 - kM, 100 - kM, 50 + 2 * kShadowMargin, 40 + 2 * kShadowMargin},
          {200 - kM, 100 - kM, 50 + 2 * kShadowMargin, 40 + 2 * kShadowMargin}}},
        {"manager: hidden before the grabber began, it may have left a moment ago", true, {hidden}, {hidden},
         {{200 - kM, 100 - kM, 50 + 2 * kShadowMargin, 40 + 2 * kShadowMargin}}},
        {"unmarked windows are never left out", true, {plain}, {plain}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MarkedWindows marked;
        const auto now = Clock::now();
        follow_marked(marked, c.before, c.composited, true, now);
        follow_marked(marked, c.after, c.composited, false, now);
        EXPECT_EQ(as_numbers(holes_in(kScreen, c.after, marked, c.composited)), c.holes);
    }
}

TEST(MarkedHoles, ALingeringRectangleGoesWhenItsTimeIsUp) {
    MarkedWindows marked;
    const auto start = Clock::now();
    follow_marked(marked, {window(10, 200, 100, 50, 40, true, true)}, true, true, start);
    const std::vector<StackWindow> gone;  // destroyed
    follow_marked(marked, gone, true, false, start);
    EXPECT_FALSE(let_go(marked, start + kLinger - std::chrono::milliseconds(1)));
    EXPECT_EQ(holes_in(kScreen, gone, marked, true).size(), 1u);
    EXPECT_TRUE(let_go(marked, start + kLinger));
    EXPECT_TRUE(holes_in(kScreen, gone, marked, true).empty());
    EXPECT_FALSE(let_go(marked, start + kLinger));  // nothing left to let go
}

TEST(MarkedHoles, AManagerGoneLeavesNothingLingering) {
    MarkedWindows marked;
    const auto now = Clock::now();
    follow_marked(marked, {window(10, 200, 100, 50, 40, true, true)}, true, true, now);
    follow_marked(marked, {}, true, false, now);
    ASSERT_EQ(marked.lingering.size(), 1u);
    follow_marked(marked, {}, false, false, now);  // the manager quit: what it showed went with it
    EXPECT_TRUE(marked.lingering.empty());
}

TEST(MarkedHoles, AreCutToTheArea) {
    const MarkedWindows none;
    struct Case {
        const char* name;
        PixelRect area;
        std::vector<std::vector<int64_t>> holes;
    };
    // The marked window at 200,100 50x40, no manager.
    const Case cases[] = {
        {"area around it", {0, 0, 1000, 800}, {{200, 100, 50, 40}}},
        {"area over its right part", {220, 90, 100, 100}, {{220, 100, 30, 40}}},
        {"area inside it", {210, 110, 10, 10}, {{210, 110, 10, 10}}},
        {"area touching its edge", {250, 100, 100, 100}, {}},
        {"area far away", {-500, -500, 100, 100}, {}},
    };
    const std::vector<StackWindow> windows{window(10, 200, 100, 50, 40, true, true)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(as_numbers(holes_in(c.area, windows, none, false)), c.holes);
    }
}

TEST(MarkedHoles, TheRegionHoldsTheShownAndLingeringWindowsCutToXsNumbers) {
    MarkedWindows marked;
    const auto now = Clock::now();
    follow_marked(marked, {window(10, 200, 100, 50, 40, true, true), window(11, 40000, -40000, 10, 10, true, true)},
                  true, true, now);
    follow_marked(marked, {window(10, 600, 100, 50, 40, true, true)}, true, false, now);
    const auto region = marked_region(marked, true);
    EXPECT_EQ(XRectInRegion(region.get(), 600 - kM, 100 - kM, 50 + 2 * kShadowMargin, 40 + 2 * kShadowMargin),
              RectangleIn);
    EXPECT_EQ(XRectInRegion(region.get(), 200 - kM, 100 - kM, 50 + 2 * kShadowMargin, 40 + 2 * kShadowMargin),
              RectangleIn);  // lingering
    EXPECT_EQ(XRectInRegion(region.get(), 400, 300, 10, 10), RectangleOut);
    // A window far off X's 16-bit numbers is clamped into them, not wrapped onto the screen.
    EXPECT_EQ(XRectInRegion(region.get(), 0, 0, 1000, 90 - kM), RectangleOut);
}

}  // namespace
