// Which parts of a picture a grab of what changed reads again: the server's damage cut to the
// shot and moved to its corner; root damage that cannot change an area's picture (outside it, or
// inside a hole); and the holes, whose insides come from covered windows the screen's damage does
// not show, read unless nothing told of a change beneath them.
#include <gtest/gtest.h>

#include <vector>

// After gtest: it brings Xlib, whose macros (None, Bool) clash with gtest's names.
#include "platform/capture/x11_changed_parts.h"

namespace {

using platform::capture::cannot_change;
using platform::capture::parts_inside;
using platform::capture::parts_to_read;
using platform::capture::PixelRect;
using platform::x11::DamagedRect;

std::vector<std::vector<int64_t>> as_numbers(const std::vector<DamagedRect>& rects) {
    std::vector<std::vector<int64_t>> out;
    for (const auto& r : rects) out.push_back({r.x, r.y, r.width, r.height});
    return out;
}

TEST(ChangedParts, DamageIsCutToTheShotAndMovedToItsCorner) {
    const PixelRect shot{100, 50, 200, 100};
    const std::vector<DamagedRect> damage{
        {0, 0, 50, 50},        // wholly outside
        {90, 40, 20, 20},      // over the top-left corner
        {150, 80, 10, 10},     // inside
        {280, 140, 100, 100},  // over the bottom-right corner
        {300, 50, 10, 10},     // touching the right edge
    };
    EXPECT_EQ(as_numbers(parts_inside(damage, shot)),
              (std::vector<std::vector<int64_t>>{{0, 0, 10, 10}, {50, 30, 10, 10}, {180, 90, 20, 10}}));
}

TEST(ChangedParts, RootDamageThatCannotChangeAnAreasPicture) {
    const PixelRect area{100, 100, 400, 300};
    const std::vector<PixelRect> holes{{200, 200, 100, 100}};
    struct Case {
        const char* name;
        PixelRect damage;
        bool cannot;
    };
    const Case cases[] = {
        {"outside the area", {0, 0, 50, 50}, true},
        {"inside a hole (a camera picture)", {210, 210, 50, 50}, true},
        {"the hole exactly", {200, 200, 100, 100}, true},
        {"over a hole's edge", {190, 210, 50, 50}, false},
        {"beside the hole", {120, 120, 10, 10}, false},
        {"across the area's edge, beside the hole where it meets it", {150, 0, 400, 250}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cannot_change(c.damage, area, holes), c.cannot);
    }
    // Where it meets the area it is inside the hole: the part outside the area changes nothing.
    EXPECT_TRUE(cannot_change({250, 0, 20, 250}, {100, 200, 400, 300}, {{200, 200, 100, 100}}));
}

TEST(ChangedParts, TheHolesAreReadUnlessNothingToldOfAChangeBeneathThem) {
    const PixelRect area{100, 100, 400, 300};
    const std::vector<PixelRect> holes{{200, 200, 100, 100}};
    const std::vector<DamagedRect> damage{{10, 10, 20, 20}, {110, 110, 20, 20}};  // beside, inside the hole
    struct Case {
        const char* name;
        bool watched, quiet;
        std::vector<std::vector<int64_t>> parts;
    };
    const Case cases[] = {
        {"beneath watched and quiet: the marked window's own painting is dropped", true, true, {{10, 10, 20, 20}}},
        {"beneath watched, told of a change: the holes are read", true, false,
         {{10, 10, 20, 20}, {100, 100, 100, 100}}},
        {"beneath not watched: all damage kept and the holes read", false, false,
         {{10, 10, 20, 20}, {110, 110, 20, 20}, {100, 100, 100, 100}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parts = damage;
        parts_to_read(parts, holes, area, c.watched, c.quiet);
        EXPECT_EQ(as_numbers(parts), c.parts);
    }
}

}  // namespace
