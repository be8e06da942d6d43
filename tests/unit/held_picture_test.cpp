// The picture a grab of what changed keeps: which part of it to read again (all of it for another
// shot, size or window listing, or when the changed parts are unknown; the box around them
// otherwise; nothing when nothing changed), and what a read taken into it changes.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

// After gtest: it brings Xlib, whose macros (None, Bool) clash with gtest's names.
#include "platform/capture/held_picture.h"

namespace {

using platform::capture::HeldKey;
using platform::capture::HeldPicture;
using platform::capture::PixelRect;
using platform::image::MutablePixelView;
using platform::x11::DamagedRect;
using Parts = std::optional<std::vector<DamagedRect>>;

// `width` x `height` pixels of one value, the fourth byte left as the server leaves it.
struct Pixels {
    std::vector<uint32_t> p;
    uint32_t width, height;
    Pixels(uint32_t w, uint32_t h, uint32_t value) : p(size_t(w) * h, value), width(w), height(h) {}
    MutablePixelView view() { return {reinterpret_cast<uint8_t*>(p.data()), width, height, width * 4}; }
};

uint32_t at(const HeldPicture& held, uint32_t x, uint32_t y) {
    return reinterpret_cast<const uint32_t*>(held.pixels.get())[size_t(y) * held.key.width + x];
}

std::optional<std::vector<int64_t>> numbers(const std::optional<PixelRect>& r) {
    if (!r) return std::nullopt;
    return std::vector<int64_t>{r->x, r->y, r->width, r->height};
}

TEST(HeldPicture, ReadsAgainWhatMayHaveChanged) {
    const HeldKey key{"grab area 0,0 8x6", 8, 6, 3};
    HeldPicture held;
    Pixels all(8, 6, 0x00102030);
    ASSERT_TRUE(held.take(key, all.view(), {0, 0, 8, 6}));
    struct Case {
        const char* name;
        HeldKey key;
        Parts parts;
        std::optional<std::vector<int64_t>> read;
    };
    const Case cases[] = {
        {"changed parts: the box around them", key, std::vector<DamagedRect>{{1, 1, 2, 1}, {4, 3, 1, 2}},
         std::vector<int64_t>{1, 1, 4, 4}},
        {"nothing changed: nothing read", key, std::vector<DamagedRect>{}, std::nullopt},
        {"changes unknown: all of it", key, std::nullopt, std::vector<int64_t>{0, 0, 8, 6}},
        {"another shot", {"grab window 7", 8, 6, 3}, std::vector<DamagedRect>{}, std::vector<int64_t>{0, 0, 8, 6}},
        {"another size", {key.shot, 8, 5, 3}, std::vector<DamagedRect>{}, std::vector<int64_t>{0, 0, 8, 5}},
        {"the windows listed again", {key.shot, 8, 6, 4}, std::vector<DamagedRect>{}, std::vector<int64_t>{0, 0, 8, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(numbers(held.part_to_read(c.key, c.parts)), c.read);
    }
    held.valid = false;  // a failed grab
    EXPECT_EQ(numbers(held.part_to_read(key, std::vector<DamagedRect>{})), (std::vector<int64_t>{0, 0, 8, 6}));
}

TEST(HeldPicture, APartTakenChangesItOnlyWhereItsColoursDiffer) {
    const HeldKey key{"grab area 0,0 8x6", 8, 6, 3};
    HeldPicture held;
    Pixels all(8, 6, 0x00102030);
    auto first = held.take(key, all.view(), {0, 0, 8, 6});
    ASSERT_TRUE(first);
    EXPECT_TRUE(*first) << "a new picture is a change";
    EXPECT_EQ(at(held, 7, 5), 0xFF102030u) << "made opaque";

    Pixels same(2, 2, 0xFF102030);
    auto unchanged = held.take(key, same.view(), {3, 2, 2, 2});
    ASSERT_TRUE(unchanged);
    EXPECT_FALSE(*unchanged) << "only the fourth byte differs";
    Pixels other(2, 2, 0x00405060);
    auto changed = held.take(key, other.view(), {3, 2, 2, 2});
    ASSERT_TRUE(changed);
    EXPECT_TRUE(*changed);
    EXPECT_EQ(at(held, 3, 2), 0xFF405060u);
    EXPECT_EQ(at(held, 4, 3), 0xFF405060u);
    EXPECT_EQ(at(held, 5, 3), 0xFF102030u);
    EXPECT_EQ(at(held, 2, 2), 0xFF102030u);

    // The same pixels under a new listing of the windows are a new picture: a change.
    const HeldKey relisted{key.shot, 8, 6, 4};
    auto again = held.take(relisted, all.view(), {0, 0, 8, 6});
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again);
    EXPECT_TRUE(held.holds(relisted));
    EXPECT_FALSE(held.holds(key));
}

TEST(HeldPicture, AMarkedWindowIsHeldBlack) {
    const HeldKey key{"grab window 9", 4, 4, 2};
    HeldPicture held;
    Pixels white(4, 4, 0xFFFFFFFF);
    ASSERT_TRUE(held.take(key, white.view(), {0, 0, 4, 4}));
    ASSERT_TRUE(held.take_black(key));
    EXPECT_TRUE(held.holds(key));
    EXPECT_EQ(at(held, 0, 0), 0u);
    EXPECT_EQ(at(held, 3, 3), 0u);
}

}  // namespace
