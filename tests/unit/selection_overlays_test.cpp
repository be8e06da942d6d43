// The region and monitor overlays' plans: numbers and pages byte-exact, what a kept page is told of
// a showing the same as a new page's address says, display matching, the skipped display that
// keeps its index, and every refusal's text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "base/json/write.h"
#include "commands/selection_overlays.h"

namespace {

using namespace commands;
using capture::macos::MonitorInfo;

// Builds a MonitorInfo from an id, an origin and a size. Its other fields keep their defaults.
MonitorInfo info(uint32_t id, int32_t x, int32_t y, uint32_t w, uint32_t h) {
    MonitorInfo m;
    m.id = id, m.x = x, m.y = y, m.width = w, m.height = h;
    return m;
}

// rounded_points divides a physical value by the scale and rounds half away from zero. Results
// past the int32 range are clamped to its ends.
TEST(SelectionOverlays, NumbersAndPages) {
    EXPECT_EQ(rounded_points(-2880, 2), -1440);
    EXPECT_EQ(rounded_points(3, 2), 2);    // 1.5 rounds away from zero
    EXPECT_EQ(rounded_points(-3, 2), -2);
    EXPECT_EQ(rounded_points(1e12, 1), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(rounded_points(-1e12, 1), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(rounded_points(0, 0), 0);    // not a number
    // 5/0 is positive infinity, which clamps to the int32 maximum.
    EXPECT_EQ(rounded_points(5, 0), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(scale_text(2), "2");
    EXPECT_EQ(scale_text(1.5), "1.5");
    EXPECT_EQ(scale_text(1.25), "1.25");
    EXPECT_EQ(scale_text(0.1), "0.1");
    // Very small scales are written out in plain decimals, never in exponent notation.
    EXPECT_EQ(scale_text(1e-7), "0.0000001");
    // Each value is divided by the scale of 2: -2880 becomes -1440, 2880 becomes 1440 and 1800
    // becomes 900. A false confirm is written as 0.
    EXPECT_EQ(region_overlay_url({-2880, 0, 2880, 1800, 2.0}, false),
              "index.html?overlay=region&monitorX=-1440&monitorY=0&monitorW=1440&monitorH=900&scale=2&confirm=0");
    // At scale 1.5, 1441 gives 960.67 and rounds to 961, 1921 gives 1281 and 1081 gives 721.
    EXPECT_EQ(region_overlay_url({1441, 0, 1921, 1081, 1.5}, true),
              "index.html?overlay=region&monitorX=961&monitorY=0&monitorW=1281&monitorH=721&scale=1.5&confirm=1");
    EXPECT_EQ(monitor_overlay_url(69733378, 1, 2, "region"),
              "index.html?overlay=monitor&id=69733378&index=1&count=2&purpose=region");
    // Only the exact words "region" and "rec" are kept. Another case, an empty word or a trailing
    // space all become "shot".
    for (const auto& [given, word] : std::vector<std::pair<std::string, std::string>>{
             {"region", "region"}, {"rec", "rec"}, {"Region", "shot"}, {"", "shot"}, {"rec ", "shot"}, {"shot", "shot"}})
        EXPECT_EQ(purpose_word(given), word) << given;
}

// A shell display matches a capture display when its origin, converted to points, equals the
// capture display's origin.
TEST(SelectionOverlays, DisplayMatching) {
    // -2880/2 = -1440, which equals the capture display's x.
    EXPECT_TRUE(display_matches({-2880, 0, 2880, 1800, 2.0}, info(1, -1440, 0, 1, 1)));
    EXPECT_TRUE(display_matches({3, 0, 10, 10, 2.0}, info(1, 2, 0, 999, 999)));  // sizes are not compared
    // A zero or negative scale refuses the match, even where the origins would agree.
    EXPECT_FALSE(display_matches({0, 0, 10, 10, 0.0}, info(1, 0, 0, 10, 10)));
    EXPECT_FALSE(display_matches({0, 0, 10, 10, -1.0}, info(1, 0, 0, 10, 10)));
    // 0/NaN is NaN and rounds to 0, which equals x 0. In the next case 2/NaN also rounds to 0,
    // which does not equal 2.
    EXPECT_TRUE(display_matches({0, 0, 10, 10, std::nan("")}, info(1, 0, 0, 10, 10)));  // NaN rounds to 0
    EXPECT_FALSE(display_matches({2, 0, 10, 10, std::nan("")}, info(1, 2, 0, 10, 10)));
}

// The showing as a page address would say it: each member as the query's text, in order.
std::string showing_as_query(const base::json::Value& showing) {
    std::string query;
    // Members are read in the object's stored order. The leading "&" lets the result be compared
    // with the page address from its first "&" onward.
    for (const auto& [key, value] : *showing.object()) {
        query += "&" + key + "=";
        // Flags become 1 or 0 and numbers go through scale_text, so 2.0 reads "2". Strings are
        // added raw and anything else as compact JSON.
        if (const auto* flag = std::get_if<bool>(&value.data)) query += *flag ? "1" : "0";
        else if (const auto* number = std::get_if<double>(&value.data)) query += scale_text(*number);
        else if (const auto* text = value.string()) query += *text;
        else query += base::json::to_compact(value);
    }
    return query;
}

// A kept page is told what a new one's address would say, field for field.
void expect_told_as_addressed(const std::vector<OverlayPlan>& plans) {
    for (const auto& plan : plans) {
        ASSERT_TRUE(plan.showing.object()) << plan.label;
        // Cuts off the page and overlay kind before the first "&", leaving only the per-display
        // fields.
        const auto query = plan.url.substr(plan.url.find('&'));
        EXPECT_EQ(showing_as_query(plan.showing), query) << plan.label;
    }
}

TEST(SelectionOverlays, AShowingIsToldAsTheAddressSaysIt) {
    // The showing keeps the scale as a number (2.0) and confirm as a bool, where the address
    // writes "2" and "1".
    EXPECT_EQ(base::json::to_compact(region_overlay_showing({-2880, 0, 2880, 1800, 2.0}, true)),
              R"({"monitorX":-1440,"monitorY":0,"monitorW":1440,"monitorH":900,"scale":2.0,"confirm":true})");
    // The purpose "Region" is normalised here too and comes out as "shot".
    EXPECT_EQ(base::json::to_compact(monitor_overlay_showing(69733378, 2, 3, "Region")),
              R"({"id":69733378,"index":2,"count":3,"purpose":"shot"})");
    // Cutting off the address's fixed prefix leaves the part that starts with "&monitorX".
    EXPECT_EQ(showing_as_query(region_overlay_showing({1441, 0, 1921, 1081, 1.5}, false)),
              region_overlay_url({1441, 0, 1921, 1081, 1.5}, false).substr(std::string_view("index.html?overlay=region").size()));
}

// Capture display 7 sits at 0,0 and is 1440x900; capture display 9 sits at 1440,0 and is
// 1920x1080.
CaptureDisplays two_capture_displays() { return std::vector{info(7, 0, 0, 1440, 900), info(9, 1440, 0, 1920, 1080)}; }

TEST(SelectionOverlays, RegionPlans) {
    const std::vector<PhysicalMonitor> shell = {{0, 0, 2880, 1800, 2.0}, {1440, 0, 1920, 1080, 1.0}};
    // This lister only ever fails, yet the plan succeeds: without a display id its result does not
    // decide the plan.
    auto all = plan_region_overlays(shell, std::nullopt, [] { return CaptureDisplays(base::fail("unread")); }, false);
    ASSERT_TRUE(all) << all.error();
    ASSERT_EQ(all->size(), 2u);
    // The rectangle is in points (2880/2 by 1800/2). Only the overlay at index 0 is focused.
    EXPECT_EQ((*all)[0], (OverlayPlan{"region-overlay-0",
                                      "index.html?overlay=region&monitorX=0&monitorY=0&monitorW=1440&monitorH=900&scale=2&confirm=0",
                                      {0, 0, 1440, 900}, true, region_overlay_showing(shell[0], false)}));
    expect_told_as_addressed(*all);
    EXPECT_EQ((*all)[1].label, "region-overlay-1");
    EXPECT_EQ((*all)[1].rect, (LogicalRect{1440, 0, 1920, 1080}));
    EXPECT_FALSE((*all)[1].focused);

    // Display 9 is at x 1440, which matches shell display 1 (1440/1). One plan results, and its
    // label is numbered among the kept displays only.
    auto second = plan_region_overlays(shell, 9u, two_capture_displays, true);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->size(), 1u);
    EXPECT_EQ((*second)[0].label, "region-overlay-0");  // indexes count the kept displays
    EXPECT_TRUE((*second)[0].url.ends_with("&confirm=1"));
    expect_told_as_addressed(*second);

    // Mirrored displays at one origin both get an overlay; a display with scale 0 keeps its index.
    const std::vector<PhysicalMonitor> mirrored = {{0, 0, 2880, 1800, 2.0}, {0, 0, 1440, 900, 1.0}};
    // Display 7 at 0,0 matches both mirrored displays, since 0/2 and 0/1 are both 0 and sizes are
    // not compared.
    EXPECT_EQ(plan_region_overlays(mirrored, 7u, two_capture_displays, false)->size(), 2u);
    const std::vector<PhysicalMonitor> broken_first = {{0, 0, 10, 10, 0.0}, {1440, 0, 1920, 1080, 1.0}};
    // The first display's zero scale drops it. The second keeps index 1, and nothing is focused
    // because index 0 is gone.
    auto skipped = plan_region_overlays(broken_first, std::nullopt, two_capture_displays, false);
    ASSERT_EQ(skipped->size(), 1u);
    EXPECT_EQ((*skipped)[0].label, "region-overlay-1");
    EXPECT_FALSE((*skipped)[0].focused);
}

TEST(SelectionOverlays, RegionRefusals) {
    const std::vector<PhysicalMonitor> shell = {{0, 0, 2880, 1800, 2.0}};
    const auto none = [] { return CaptureDisplays(std::vector<MonitorInfo>{}); };
    // A failure to list the shell's displays is returned with the prefix "available_monitors: ".
    EXPECT_EQ(plan_region_overlays(base::fail("gdk gone"), std::nullopt, none, false).error(), "available_monitors: gdk gone");
    EXPECT_EQ(plan_region_overlays(std::vector<PhysicalMonitor>{}, std::nullopt, none, false).error(), "no monitors available");
    // When a display id is given, the capture lister's failure is returned unchanged.
    EXPECT_EQ(plan_region_overlays(shell, 3u, [] { return CaptureDisplays(base::fail("no display found")); }, false).error(),
              "no display found");
    EXPECT_EQ(plan_region_overlays(shell, 3u, two_capture_displays, false).error(), "display_id 3 not found");
    // Display 9 exists, but its origin x 1440 matches no shell display, since the only one is at
    // 0.
    EXPECT_EQ(plan_region_overlays(shell, 9u, two_capture_displays, false).error(), "no monitors matched display_id");
}

TEST(SelectionOverlays, MonitorPlans) {
    const std::vector<PhysicalMonitor> shell = {{0, 0, 2880, 1800, 2.0}};
    // One plan per capture display, with a 1-based index and the total count. Each is placed at a
    // matching shell display's point rectangle when one matches.
    auto plans = plan_monitor_overlays(two_capture_displays(), [&] { return ShellDisplays(shell); }, "Region");
    ASSERT_TRUE(plans) << plans.error();
    ASSERT_EQ(plans->size(), 2u);
    EXPECT_EQ((*plans)[0], (OverlayPlan{"monitor-overlay-0", "index.html?overlay=monitor&id=7&index=1&count=2&purpose=shot",
                                        {0, 0, 1440, 900}, true, monitor_overlay_showing(7, 1, 2, "shot")}));
    // No shell display matches the second: it is placed with its own rectangle.
    EXPECT_EQ((*plans)[1], (OverlayPlan{"monitor-overlay-1", "index.html?overlay=monitor&id=9&index=2&count=2&purpose=shot",
                                        {1440, 0, 1920, 1080}, false, monitor_overlay_showing(9, 2, 2, "shot")}));
    expect_told_as_addressed(*plans);
    // An empty shell list is allowed.
    EXPECT_EQ(plan_monitor_overlays(two_capture_displays(), [] { return ShellDisplays(std::vector<PhysicalMonitor>{}); }, "rec")
                  ->size(),
              2u);
    // An empty capture list is refused as such, even though the shell lister would fail as well.
    EXPECT_EQ(plan_monitor_overlays(CaptureDisplays(std::vector<MonitorInfo>{}), [] { return ShellDisplays(base::fail("x")); }, "rec")
                  .error(),
              "no monitors available");
    // A failure to list capture displays is passed on word for word.
    EXPECT_EQ(plan_monitor_overlays(CaptureDisplays(base::fail("permission_denied: No screen can be recorded: the X display lists none.")),
                                    [] { return ShellDisplays(base::fail("x")); }, "rec")
                  .error(),
              "permission_denied: No screen can be recorded: the X display lists none.");
    // When capture displays exist, a failing shell lister fails the plan with its error prefixed.
    EXPECT_EQ(plan_monitor_overlays(two_capture_displays(), [] { return ShellDisplays(base::fail("x")); }, "rec").error(),
              "available_monitors: x");
}

}  // namespace
