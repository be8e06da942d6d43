// The pointer blended into grabbed pixels (premultiplied ARGB over opaque BGRA), cut at the
// picture's edges and placed by its hot spot; and the marks that tell a frame whose pointer moved
// or changed shape from the last one.
#include <gtest/gtest.h>

#include <array>
#include <vector>

// After gtest: it brings Xlib, whose macros (None, Bool) clash with gtest's names.
#include "platform/capture/x11_cursor.h"

namespace {

using platform::capture::CursorMark;
using platform::capture::PixelRect;

// A 2x2 pointer image at screen (x, y) with its hot spot at (1, 1) of the image.
struct Cursor {
    std::array<unsigned long, 4> pixels{};
    XFixesCursorImage image{};
    Cursor(short x, short y, std::array<unsigned long, 4> argb, unsigned long serial = 7) : pixels(argb) {
        image.x = x;
        image.y = y;
        image.width = 2;
        image.height = 2;
        image.xhot = 1;
        image.yhot = 1;
        image.cursor_serial = serial;
        image.pixels = pixels.data();
    }
};

// 4x4 opaque BGRA pixels, every one 0x204060 (B 0x60, G 0x40, R 0x20).
std::vector<uint8_t> background() {
    std::vector<uint8_t> p;
    for (int i = 0; i < 16; ++i) p.insert(p.end(), {0x60, 0x40, 0x20, 0xFF});
    return p;
}

uint32_t rgb_at(const std::vector<uint8_t>& p, int x, int y) {
    const uint8_t* px = p.data() + (size_t(y) * 4 + size_t(x)) * 4;
    return uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0];
}

TEST(Cursor, IsBlendedAtItsHotSpotAndCutAtTheEdges) {
    constexpr unsigned long kWhite = 0xFFFFFFFF, kHalfRed = 0x80800000, kClear = 0;
    struct Case {
        const char* name;
        short x, y;        // the pointer on the screen
        int origin_x, origin_y;  // the picture's corner on the screen
        std::vector<std::pair<std::pair<int, int>, uint32_t>> expected;  // picture pixel, colour
    };
    const Case cases[] = {
        // Hot spot at (1, 1) of the image: its top-left pixel lands at (x - 1, y - 1).
        {"opaque, half and clear", 2, 2, 0, 0,
         {{{1, 1}, 0xFFFFFF}, {{2, 1}, 0x902030}, {{1, 2}, 0x204060}, {{3, 3}, 0x204060}}},
        {"the picture's corner elsewhere on the screen", 102, 52, 100, 50, {{{1, 1}, 0xFFFFFF}, {{2, 1}, 0x902030}}},
        {"partly above and left of the picture", 0, 0, 0, 0, {{{0, 0}, 0xFFFFFF}, {{1, 0}, 0x204060}}},
        {"partly below and right of the picture", 4, 4, 0, 0, {{{3, 3}, 0xFFFFFF}}},
        {"wholly outside", 40, 40, 0, 0, {{{3, 3}, 0x204060}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pixels = background();
        // Top row: white, half-transparent red (premultiplied); bottom row: clear, then white.
        Cursor cursor(c.x, c.y, {kWhite, kHalfRed, kClear, kWhite});
        platform::capture::draw_cursor(&cursor.image, {pixels.data(), 4, 4, 16}, c.origin_x, c.origin_y);
        for (const auto& [at, rgb] : c.expected)
            EXPECT_EQ(rgb_at(pixels, at.first, at.second), rgb) << at.first << "," << at.second;
    }
    auto untouched = background();
    platform::capture::draw_cursor(nullptr, {untouched.data(), 4, 4, 16}, 0, 0);
    EXPECT_EQ(untouched, background()) << "no pointer image";
}

TEST(Cursor, MarksTellAMovedOrChangedPointerAndWhereItShows) {
    Cursor here(10, 10, {}), moved(11, 10, {}), other(10, 10, {}, 8);
    const auto mark = platform::capture::mark_of(&here.image);
    ASSERT_TRUE(mark);
    EXPECT_EQ(*mark, (CursorMark{9, 9, 2, 2, 7}));
    EXPECT_NE(mark, platform::capture::mark_of(&moved.image));
    EXPECT_NE(mark, platform::capture::mark_of(&other.image)) << "another image at the same place";
    EXPECT_FALSE(platform::capture::mark_of(nullptr));

    EXPECT_TRUE(platform::capture::overlaps(mark, PixelRect{0, 0, 10, 10}));  // its top-left pixel
    EXPECT_FALSE(platform::capture::overlaps(mark, PixelRect{0, 0, 9, 9}));
    EXPECT_FALSE(platform::capture::overlaps(mark, PixelRect{11, 0, 10, 20}));
    EXPECT_FALSE(platform::capture::overlaps(std::nullopt, PixelRect{0, 0, 100, 100}));
}

}  // namespace
