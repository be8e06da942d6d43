// Frames made from grabbed pixels: opaque and at the output size, and for grabs of what changed
// the pointer drawn into the frame, never into the picture kept to compare the next read with
// (a pointer left in it would count as a change of the screen, and show where it no longer is).
#include <gtest/gtest.h>

#include <array>
#include <vector>

// After gtest: it brings Xlib, whose macros (None, Bool) clash with gtest's names.
#include "platform/capture/grabbed_frames.h"

namespace {

using platform::capture::FrameMaker;
using platform::capture::PixelSize;
using platform::image::MutablePixelView;

constexpr uint32_t kGrey = 0x00404040;  // fourth byte as the server leaves it

struct Picture {
    std::vector<uint32_t> p;
    uint32_t width, height;
    Picture(uint32_t w, uint32_t h) : p(size_t(w) * h, kGrey), width(w), height(h) {}
    MutablePixelView view() { return {reinterpret_cast<uint8_t*>(p.data()), width, height, width * 4}; }
};

// A 1x1 white pointer at screen (x, y), hot spot at its pixel.
struct Pointer {
    std::array<unsigned long, 1> pixels{0xFFFFFFFF};
    XFixesCursorImage image{};
    Pointer(short x, short y) {
        image.x = x;
        image.y = y;
        image.width = 1;
        image.height = 1;
        image.pixels = pixels.data();
    }
};

uint32_t at(const platform::media::VideoFrame& f, uint32_t x, uint32_t y) {
    return reinterpret_cast<const uint32_t*>(f.bgra.get() + size_t(y) * f.stride)[x];
}

TEST(GrabbedFrames, AreOpaqueAtTheOutputSize) {
    for (const PixelSize output : {PixelSize{8, 6}, PixelSize{4, 3}}) {
        SCOPED_TRACE(output.width);
        Picture picture(8, 6);
        FrameMaker maker;
        auto frame = maker.frame(picture.view(), output, {});
        ASSERT_TRUE(frame) << frame.error();
        EXPECT_EQ(frame->width, output.width);
        EXPECT_EQ(frame->height, output.height);
        EXPECT_EQ(at(*frame, output.width - 1, output.height - 1), 0xFF404040u);
    }
}

TEST(GrabbedFrames, ThePointerIsDrawnIntoTheFrameNotIntoTheKeptPicture) {
    for (const PixelSize output : {PixelSize{8, 6}, PixelSize{16, 12}}) {
        SCOPED_TRACE(output.width);
        Picture held(8, 6);
        for (auto& px : held.p) px |= 0xFF000000;  // kept pictures are opaque
        const Pointer pointer(102, 53);            // the picture's corner at 100, 50
        FrameMaker maker;
        auto frame = maker.frame_with_pointer(held.view(), output, &pointer.image, {100, 50, 8, 6});
        ASSERT_TRUE(frame) << frame.error();
        EXPECT_EQ(frame->width, output.width);
        // Scaled up, the pointer's pixel blends with its neighbours; it shows all the same.
        const uint32_t scale = output.width / 8;
        EXPECT_GT(at(*frame, 2 * scale + scale / 2, 3 * scale + scale / 2) & 0xFF, 0x80u);
        EXPECT_EQ(at(*frame, 6 * scale, 1 * scale), 0xFF404040u);
        for (const uint32_t px : held.p) ASSERT_EQ(px, 0xFF404040u);
    }
}

}  // namespace
