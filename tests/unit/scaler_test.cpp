// Resizing frames: sizes, colours in place, channel order kept, refusals.
#include "platform/image/scaler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using platform::image::ChannelOrder;
using platform::image::MutablePixelView;
using platform::image::PixelView;
using platform::image::Scaler;

// Left half one colour, right half another (4 bytes each, in memory order).
std::vector<uint8_t> halves(uint32_t w, uint32_t h, uint32_t stride, uint32_t left,
                            uint32_t right) {
    // Each row takes stride bytes, so the padding past w * 4 stays zero. Each pixel is copied as a
    // native uint32_t, so at() reads back the very value passed in, whatever the byte order.
    std::vector<uint8_t> bytes(size_t(stride) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Columns below w / 2 take the left colour. For w = 33, columns 0 to 15 are left and
            // 16 to 32 are right.
            const uint32_t v = x < w / 2 ? left : right;
            std::memcpy(bytes.data() + size_t(y) * stride + x * 4, &v, 4);
        }
    return bytes;
}

// Reads the 4-byte pixel at (x, y) with the same row-stride addressing that halves() uses to write
// it.
uint32_t at(const std::vector<uint8_t>& bytes, uint32_t stride, uint32_t x, uint32_t y) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + size_t(y) * stride + x * 4, 4);
    return v;
}

TEST(Scaler, ResizesKeepingColoursWhereTheyWere) {
    struct Case {
        const char* name;
        uint32_t from_w, from_h, to_w, to_h;
        ChannelOrder order;
    };
    const Case cases[] = {
        {"halve", 640, 360, 320, 180, ChannelOrder::Bgra},
        {"thumbnail of a wide window", 1600, 900, 320, 180, ChannelOrder::Bgra},
        {"enlarge, odd sizes", 33, 17, 101, 51, ChannelOrder::Rgba},
    };
    // Two distinct values, so swapped channels or swapped halves would change what the probes
    // read.
    const uint32_t left = 0xFF2040E0, right = 0xFFE0C020;
    Scaler scaler;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both strides run past the row width, by 32 and 64 bytes, so the test covers padded rows.
        // For 640 wide the source stride is 2592 bytes.
        const uint32_t from_stride = c.from_w * 4 + 32, to_stride = c.to_w * 4 + 64;
        const auto from = halves(c.from_w, c.from_h, from_stride, left, right);
        std::vector<uint8_t> to(size_t(to_stride) * c.to_h);
        auto ok = scaler.scale(PixelView{from.data(), c.from_w, c.from_h, from_stride, c.order},
                               MutablePixelView{to.data(), c.to_w, c.to_h, to_stride, c.order});
        ASSERT_TRUE(ok.has_value()) << ok.error();
        // Probes sit well inside each half, away from the boundary where resampling may blend the
        // colours. For "enlarge" (101 x 51) they read columns 1 and 99 of row 25.
        EXPECT_EQ(at(to, to_stride, 1, c.to_h / 2), left);
        EXPECT_EQ(at(to, to_stride, c.to_w - 2, c.to_h / 2), right);
        // Column to_w / 4 on row 0 checks that the first row is filled as well, not only the
        // middle.
        EXPECT_EQ(at(to, to_stride, c.to_w / 4, 0), left);
    }
}

TEST(Scaler, RefusesEmptyAndMixedViews) {
    std::vector<uint8_t> bytes(64 * 64 * 4);
    Scaler scaler;
    // A zero destination width is refused before any pixel is touched. The error names both sizes.
    // The source view gives no channel order, so it takes the default.
    auto empty = scaler.scale(PixelView{bytes.data(), 64, 64, 256},
                              MutablePixelView{bytes.data(), 0, 10, 256});
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error(), "scale 64x64 to 0x10: empty image");
    // The same buffer serves as source and destination. Only the differing channel orders are
    // meant to cause the refusal here.
    auto mixed = scaler.scale(PixelView{bytes.data(), 8, 8, 32, ChannelOrder::Rgba},
                              MutablePixelView{bytes.data(), 4, 4, 16, ChannelOrder::Bgra});
    ASSERT_FALSE(mixed.has_value());
    EXPECT_EQ(mixed.error(), "scale 8x8 to 4x4: channel orders differ");
}

}  // namespace
