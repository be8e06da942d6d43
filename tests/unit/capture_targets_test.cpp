// The capture-target rules: which windows are offered, how displays are named and flagged, the
// records' JSON, the error texts, and the 2-second cache on an injected clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/json/write.h"
#include "capture/macos/capture_error.h"
#include "capture/macos/target_listing.h"
#include "capture/macos/targets.h"

namespace {

using namespace std::chrono_literals;
using capture::macos::CaptureError;
using capture::macos::CaptureTargets;
using capture::macos::CaptureTargetsCache;
using capture::macos::capturable_window;
using capture::macos::MonitorInfo;
using capture::macos::WindowInfo;
using platform::capture::Application;
using platform::capture::Display;
using platform::capture::ShareableContent;
using platform::capture::Window;

// Pixel size equals point size, so every display here is at scale 1.
Display display(uint32_t id, int32_t x, int32_t y, uint32_t w, uint32_t h) {
    return Display{.id = id, .x = x, .y = y, .width = w, .height = h, .pixel_width = w,
                   .pixel_height = h};
}

const std::vector<Display> kTwoDisplays = {display(11, 0, 0, 1920, 1080),
                                           display(22, 1920, 0, 1920, 1080)};

// Every window has id 7, a frame at 100, 100 and is on screen. An application is attached only
// when `app` is given, so an empty string still gives an application with an empty name.
Window window(std::string title, std::optional<std::string> app, double w, double h,
              std::string identifier = "", int32_t layer = 0) {
    Window win{.id = 7, .title = std::move(title), .frame = {100, 100, w, h}, .layer = layer,
               .on_screen = true};
    if (app) win.application = Application{.name = *app, .identifier = std::move(identifier)};
    return win;
}

TEST(CapturableWindows, RulesAtTheirEdges) {
    struct Case {
        const char* name;
        Window window;
        bool listed;
    };
    // Titled windows need 50 x 50 after truncation, so 49.9 fails. Untitled or blank-titled
    // windows need at least 500 x 350 and an aspect of at most 6: 2100 / 350 = 6.0 is kept, 2101 /
    // 350 is not. Application names starting with "#" after trimming, untitled helpers, the dock,
    // desktop and popup layers, and denied identifiers are dropped. Identifiers must match
    // exactly, including case.
    const Case cases[] = {
        {"titled 50 x 50", window("Doc", "App", 50, 50), true},
        {"titled 49.9 wide (truncated to 49)", window("Doc", "App", 49.9, 50), false},
        {"titled 49.9 high", window("Doc", "App", 50, 49.9), false},
        {"titled, no application", window("Doc", std::nullopt, 300, 200), true},
        {"neither title nor application name", window("", "", 800, 600), false},
        {"untitled 500 x 350", window("", "App", 500, 350), true},
        {"untitled 499 x 350", window("", "App", 499, 350), false},
        {"untitled 500 x 349", window("", "App", 500, 349), false},
        {"untitled aspect exactly 6.0", window("", "App", 2100, 350), true},
        {"untitled aspect above 6.0", window("", "App", 2101, 350), false},
        {"blank title counts as untitled (small)", window("   ", "App", 400, 400), false},
        {"blank title counts as untitled (large)", window(" \t", "App", 600, 400), true},
        {"application name beginning with #", window("Doc", " #private", 300, 200), false},
        {"untitled helper", window("", "Foo Helper", 800, 600), false},
        {"untitled helper, trimmed", window("", "  Foo Helper  ", 800, 600), false},
        {"untitled helper process", window("", "Foo Helper (Renderer)", 800, 600), false},
        {"untitled authentication helper", window("", "AuthenticationServicesHelperX", 800, 600),
         false},
        {"titled helper", window("Doc", "Foo Helper", 800, 600), true},
        {"untitled, name ending in Helpers", window("", "Helpers", 800, 600), true},
        {"dock layer", window("Panel", "App", 800, 40, "", platform::capture::kDockLayer), false},
        {"desktop layer", window("Desk", "App", 800, 600, "", platform::capture::kDesktopLayer),
         false},
        {"popup layer", window("Menu", "App", 200, 300, "", platform::capture::kPopupLayer),
         false},
        {"denied identifier", window("Dock", "Dock", 800, 600, "com.apple.dock"), false},
        {"denied identifier of the list's end", window("F", "F", 800, 600,
                                                       "com.google.drivefs.finder"), false},
        {"identifier compared case-sensitively", window("Dock", "Dock", 800, 600,
                                                        "com.apple.Dock"), true},
        {"identifier compared whole", window("Dock", "Dock", 800, 600, "com.apple.dock2"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(capturable_window(c.window, kTwoDisplays).has_value(), c.listed);
    }
    // Pins the size of the denied list.
    EXPECT_EQ(capture::macos::kDeniedBundleIds.size(), 22u);
}

TEST(CapturableWindows, CarryTheirUntrimmedNamesAndTruncatedSize) {
    // A blank title and a padded application name are carried as they are. 640.9 x 480.99
    // truncates to 640 x 480. An off-screen window is still listed, with that flag false.
    Window w = window(" \t", " Editor ", 640.9, 480.99);
    w.on_screen = false;
    const auto info = capturable_window(w, kTwoDisplays);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(*info, (WindowInfo{.id = 7, .title = " \t", .app_name = " Editor ", .width = 640,
                                 .height = 480, .is_on_screen = false, .display_id = 11}));
}

TEST(CapturableWindows, BelongToTheDisplayHoldingTheirCentre) {
    struct Case {
        const char* name;
        double x, y, w, h;
        std::vector<Display> displays;
        uint32_t display_id;
    };
    // A display's left edge belongs to it: 1820 + 100 = 1920 is on 22, while 1819 + 100.5 is on
    // 11. Its bottom edge does not: a centre y of 980 + 100 = 1080 misses display 11, and with no
    // display holding it the first listed display is used. With no displays the id is 0.
    const Case cases[] = {
        {"on the first", 100, 100, 200, 200, kTwoDisplays, 11},
        {"centre on the second's left edge", 1820, 100, 200, 200, kTwoDisplays, 22},
        {"centre just left of it", 1819, 100, 201, 200, kTwoDisplays, 11},
        {"centre on the bottom edge: outside", 100, 980, 200, 200, kTwoDisplays, 11},
        {"centre on no display: the first", 5000, 5000, 200, 200,
         {display(22, 1920, 0, 1920, 1080), display(11, 0, 0, 1920, 1080)}, 22},
        {"no displays", 100, 100, 200, 200, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w = window("Doc", "App", c.w, c.h);
        w.frame.x = c.x;
        w.frame.y = c.y;
        const auto info = capturable_window(w, c.displays);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->display_id, c.display_id);
    }
}

TEST(Monitors, AreNamedByTheirOutputsAndOnlyTheFirstIdIsPrimary) {
    Display scaled = display(33, 3840, -200, 1280, 1024);
    scaled.pixel_width = 2560;
    Display unsized = display(11, 0, 1080, 0, 0);  // shares the first display's id
    Display laptop = display(11, 0, 0, 1920, 1080);
    laptop.name = "eDP-1";
    Display external = display(22, 1920, 0, 1920, 1080);
    external.name = "HDMI-A-1";
    // Names come from the display, else "Display N" by 1-based position. The scale is pixel width
    // over width: 2560 / 1280 = 2, and a zero width gives 1. Every entry sharing the first
    // display's id is primary, so both id-11 entries are.
    const auto monitors = capture::macos::monitor_infos({laptop, external, scaled, unsized});
    ASSERT_EQ(monitors.size(), 4u);
    EXPECT_EQ(monitors[0], (MonitorInfo{11, "eDP-1", 0, 0, 1920, 1080, 1.0, true}));
    EXPECT_EQ(monitors[1], (MonitorInfo{22, "HDMI-A-1", 1920, 0, 1920, 1080, 1.0, false}));
    // An output the server leaves unnamed, by its position.
    EXPECT_EQ(monitors[2], (MonitorInfo{33, "Display 3", 3840, -200, 1280, 1024, 2.0, false}));
    EXPECT_EQ(monitors[3], (MonitorInfo{11, "Display 4", 0, 1080, 0, 0, 1.0, true}));
    EXPECT_TRUE(capture::macos::monitor_infos({}).empty());
}

TEST(CaptureRecords, JsonKeysInTheirOrder) {
    using base::json::to_compact;
    // Keys must come out in this fixed order, not sorted.
    EXPECT_EQ(to_compact(capture::macos::to_json(
                  MonitorInfo{5, "Display 2", -1920, 0, 1920, 1080, 1.0, false})),
              R"({"id":5,"name":"Display 2","x":-1920,"y":0,"width":1920,"height":1080,)"
              R"("scale_factor":1.0,"is_primary":false})");
    EXPECT_EQ(to_compact(capture::macos::to_json(std::vector<WindowInfo>{
                  {4194305, "Café", "Editor", 800, 600, true, 5}})),
              R"([{"id":4194305,"title":"Café","app_name":"Editor","width":800,"height":600,)"
              R"("is_on_screen":true,"display_id":5}])");
}

TEST(CaptureErrors, TextsAndClassification) {
    EXPECT_EQ(CaptureError::no_display().text(), "no display found");
    EXPECT_EQ(CaptureError::capture_failed("window 4 not found").text(),
              "capture failed: window 4 not found");
    EXPECT_EQ(CaptureError::encode_failed("invalid picture size").text(),
              "encode failed: invalid picture size");
    struct Case {
        const char* error;
        std::string text;
    };
    const Case cases[] = {
        {"Error Domain=... \"The user declined TCCs for application\"",
         "permission_denied: No screen can be recorded: the X display lists none."},
        {"SCStreamErrorDomain NoShareableContent", 
         "permission_denied: No screen can be recorded: the X display lists none."},
        {"open X display: cannot connect to \":7\"",
         "capture failed: SCShareableContent: open X display: cannot connect to \":7\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(capture::macos::classify_sck_err("SCShareableContent", c.error).text(), c.text);
}

// ---- the cache ----------------------------------------------------------------------------------

class ManualClock final : public base::Clock {
public:
    std::chrono::system_clock::time_point wall() const override { return {}; }
    // Monotonic time is whatever the test sets in `now`; wall time is fixed.
    std::chrono::steady_clock::time_point monotonic() const override { return now; }
    // Starts one hour after the steady clock's epoch.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
};

// A desktop whose window title the test changes, counting the queries it answers.
struct FakeDesktop {
    // Counts every call of the query closures, failed ones included.
    int queries = 0;
    std::string title = "first";
    // When set, the query fails with this text.
    std::optional<std::string> failure;

    // The closure captures `this`, so the desktop must outlive it. It reads `title` and `failure`
    // at call time, so later changes take effect.
    capture::macos::ContentQuery query() {
        return [this]() -> base::Result<ShareableContent> {
            ++queries;
            if (failure) return base::fail(*failure);
            return ShareableContent{{display(11, 0, 0, 1920, 1080)},
                                    {window(title, "App", 800, 600)}};
        };
    }
};

TEST(CaptureTargetsCache, ServesFreshListsForUnderTwoSeconds) {
    ManualClock clock;
    CaptureTargetsCache cache(clock);
    FakeDesktop desktop;
    const auto query = desktop.query();

    // The first listing queries the desktop and fills the cache.
    auto first = capture::macos::list_windows(cache, query);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->front().title, "first");

    desktop.title = "second";
    clock.now += 1999ms;
    auto cached = capture::macos::list_windows(cache, query);
    // Windows and monitors share one cached result, so neither call queries again.
    auto monitors = capture::macos::list_monitors(cache, query);
    ASSERT_TRUE(cached.has_value() && monitors.has_value());
    EXPECT_EQ(cached->front().title, "first") << "served from the cache";
    EXPECT_EQ(monitors->size(), 1u);
    EXPECT_EQ(desktop.queries, 1);

    // Freshness is measured from the fetch, not from the last time the cache served a list.
    clock.now += 1ms;  // 2 s old: stale, although it was served 1 ms ago
    EXPECT_FALSE(cache.fresh().has_value());
    auto refetched = capture::macos::list_windows(cache, query);
    ASSERT_TRUE(refetched.has_value());
    EXPECT_EQ(refetched->front().title, "second");
    EXPECT_EQ(desktop.queries, 2);

    desktop.title = "third";
    // Clearing forces the next listing to query even within the 2 s.
    cache.clear();
    auto after_clear = capture::macos::list_windows(cache, query);
    ASSERT_TRUE(after_clear.has_value());
    EXPECT_EQ(after_clear->front().title, "third");
    EXPECT_EQ(desktop.queries, 3);
}

TEST(CaptureTargetsCache, AFailedQueryLeavesTheCacheAlone) {
    ManualClock clock;
    CaptureTargetsCache cache(clock);
    FakeDesktop desktop;
    // Fills the cache with a successful fetch and remembers what it stored.
    ASSERT_TRUE(capture::macos::fetch_capture_targets(cache, desktop.query()).has_value());
    const auto stored = cache.fresh();

    desktop.failure = "open X display: cannot connect to \":9\"";
    auto failed = capture::macos::fetch_capture_targets(cache, desktop.query());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().text(),
              "capture failed: SCShareableContent: open X display: cannot connect to \":9\"");
    // The failed fetch left the stored lists and their time untouched.
    EXPECT_EQ(cache.fresh(), stored);

    // A fetch always queries, fresh cache or not, and a listing of a stale cache fails with it.
    clock.now += 5s;
    // The cache is 5 s old, so the listing queries, and the query's failure becomes the listing's
    // failure. The three queries are the first fetch, the failed fetch and this listing.
    auto listing = capture::macos::list_monitors(cache, desktop.query());
    ASSERT_FALSE(listing.has_value());
    EXPECT_EQ(desktop.queries, 3);
}

}  // namespace
