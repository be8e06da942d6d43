// Grabbed pixels made opaque as they are copied (the X server leaves the fourth byte undefined),
// and a held picture brought up to date by a part read again: only a part whose colours differ
// counts as a change, whatever its fourth bytes held.
#include "platform/capture/grabbed_pixels.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::image::MutablePixelView;

// `width` x `height` pixels of one value, rows `stride` pixels apart.
std::vector<uint32_t> filled(uint32_t width, uint32_t height, uint32_t stride, uint32_t value) {
    std::vector<uint32_t> p(size_t(stride) * height, 0xDEADBEEF);  // the padding, never read
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) p[size_t(y) * stride + x] = value;
    return p;
}

MutablePixelView view(std::vector<uint32_t>& p, uint32_t width, uint32_t height, uint32_t stride) {
    return {reinterpret_cast<uint8_t*>(p.data()), width, height, stride * 4};
}

TEST(GrabbedPixels, APartCopiedIntoAHeldPictureTellsWhetherItsColoursChanged) {
    struct Case {
        const char* name;
        uint32_t part;  // the 2x2 part's pixels, fourth byte as read
        bool changed;
    };
    const Case cases[] = {
        {"same colours, fourth byte undefined", 0x00112233, false},
        {"same colours, opaque", 0xFF112233, false},
        {"another colour", 0x7F112234, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto held = filled(4, 4, 4, 0xFF112233);
        auto part = filled(2, 2, 3, c.part);  // a stride wider than the part
        held[0] = 0xFF000000;                 // outside the part: left alone
        EXPECT_EQ(platform::capture::copy_changes(view(part, 2, 2, 3), view(held, 4, 4, 4), 1, 2), c.changed);
        EXPECT_EQ(held[0], 0xFF000000u);
        for (uint32_t y = 2; y < 4; ++y)
            for (uint32_t x = 1; x < 3; ++x) EXPECT_EQ(held[size_t(y) * 4 + x], c.part | 0xFF000000u) << x << "," << y;
        EXPECT_EQ(held[size_t(2) * 4 + 3], 0xFF112233u) << "beside the part";
    }
}

TEST(GrabbedPixels, CopiesAndPicturesInPlaceAreMadeOpaque) {
    auto from = filled(3, 2, 5, 0x00AABBCC);
    std::vector<uint32_t> to(size_t(4) * 2, 0);
    platform::capture::copy_opaque(view(from, 3, 2, 5), reinterpret_cast<uint8_t*>(to.data()), 4 * 4);
    EXPECT_EQ(to, (std::vector<uint32_t>{0xFFAABBCC, 0xFFAABBCC, 0xFFAABBCC, 0, 0xFFAABBCC, 0xFFAABBCC, 0xFFAABBCC, 0}));

    platform::capture::make_opaque(view(from, 3, 2, 5));
    EXPECT_EQ(from[0], 0xFFAABBCCu);
    EXPECT_EQ(from[5 + 2], 0xFFAABBCCu);
    EXPECT_EQ(from[3], 0xDEADBEEFu) << "the padding between rows";
}

}  // namespace
