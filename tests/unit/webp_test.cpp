// WebP encoding of screen frames: rows with padding, both channel orders, alpha, quality, and
// the pictures libwebp refuses.
#include "platform/image/webp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using platform::image::ChannelOrder;
using platform::image::decode_webp;
using platform::image::encode_webp;
using platform::image::PixelView;

// One colour in r, g, b, a field order, whatever ChannelOrder it is later written in.
struct Rgba {
    uint8_t r, g, b, a;
};

// width x height pixels of `colour`, in the given order, rows `stride` bytes apart; the padding
// after each row is loud magenta so that any byte of it read as a pixel shows.
std::vector<uint8_t> solid(uint32_t width, uint32_t height, uint32_t stride, Rgba colour,
                           ChannelOrder order) {
    // stride * height bytes, all zero before filling.
    std::vector<uint8_t> bytes(size_t(stride) * height);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = bytes.data() + size_t(y) * stride;
        for (uint32_t x = 0; x < width; ++x) {
            // Each pixel takes four bytes, so pixel x starts at byte x * 4 of its row.
            uint8_t* p = row + x * 4;
            if (order == ChannelOrder::Bgra) {
                p[0] = colour.b, p[1] = colour.g, p[2] = colour.r, p[3] = colour.a;
            } else {
                p[0] = colour.r, p[1] = colour.g, p[2] = colour.b, p[3] = colour.a;
            }
        }
        // Each 4-byte padding slot gets 0xFF in bytes 0 and 2, which is full red and blue in
        // either order. With width 37 and stride 160, the slots start at bytes 148, 152 and 156.
        for (uint32_t i = width * 4; i < stride; i += 4) row[i] = 0xFF, row[i + 2] = 0xFF;
    }
    return bytes;
}

// got_rgba holds red in its top byte and alpha in its low byte. Each channel is compared within
// the tolerance, since lossy encoding shifts values slightly.
void expect_near(uint32_t got_rgba, Rgba want, int tolerance, const char* where) {
    const int got[] = {int(got_rgba >> 24), int(got_rgba >> 16 & 0xFF), int(got_rgba >> 8 & 0xFF),
                       int(got_rgba & 0xFF)};
    const int expected[] = {want.r, want.g, want.b, want.a};
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got[c], expected[c], tolerance) << where << " channel " << c;
}

TEST(WebP, ChannelOrderAndPaddedRowsSurviveARoundTrip) {
    struct Case {
        const char* name;
        ChannelOrder order;
        uint32_t width, height, stride;
        Rgba colour;
    };
    // 160 is exactly 40 * 4, so those rows have no padding. 37 * 4 + 44 = 192 adds 11 padding
    // slots, and a 1-pixel row with stride 64 adds 15.
    const Case cases[] = {
        {"bgra red, tight rows", ChannelOrder::Bgra, 40, 24, 160, {230, 20, 20, 255}},
        {"bgra blue, padded rows", ChannelOrder::Bgra, 37, 19, 37 * 4 + 44, {20, 40, 230, 255}},
        {"rgba red, padded rows", ChannelOrder::Rgba, 37, 19, 37 * 4 + 12, {230, 20, 20, 255}},
        {"bgra green, one pixel", ChannelOrder::Bgra, 1, 1, 64, {20, 200, 40, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pixels = solid(c.width, c.height, c.stride, c.colour, c.order);
        auto encoded = encode_webp({pixels.data(), c.width, c.height, c.stride, c.order}, 90);
        ASSERT_TRUE(encoded.has_value()) << encoded.error();
        auto decoded = decode_webp(*encoded);
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        ASSERT_EQ(decoded->width, c.width);
        ASSERT_EQ(decoded->height, c.height);
        // Every pixel, the last column included: padding read as pixels would show as magenta.
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) expect_near(decoded->at(x, y), c.colour, 12, "");
    }
}

TEST(WebP, TransparencyIsKept) {
    const uint32_t w = 64, h = 32;
    // With stride w * 4 the rows are tightly packed.
    auto pixels = solid(w, h, w * 4, {200, 200, 200, 255}, ChannelOrder::Bgra);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w / 2; ++x) pixels[(y * w + x) * 4 + 3] = 0;
    // No order is given, so the view keeps PixelView's default; grey 200,200,200 reads the same in
    // either order.
    auto encoded = encode_webp({pixels.data(), w, h, w * 4}, 90);
    ASSERT_TRUE(encoded.has_value()) << encoded.error();
    auto decoded = decode_webp(*encoded);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    // (8, 16) is in the transparent left half and (56, 16) in the opaque right half; the low byte
    // holds alpha.
    EXPECT_EQ(decoded->at(8, 16) & 0xFF, 0u);
    EXPECT_EQ(decoded->at(56, 16) & 0xFF, 255u);
}

TEST(WebP, LowerQualityMakesSmallerFiles) {
    const uint32_t w = 256, h = 256;
    std::vector<uint8_t> noise(size_t(w) * h * 4);
    // A fixed seed makes the noise, and so the two file sizes, the same on every run.
    std::srand(7);
    for (auto& byte : noise) byte = uint8_t(std::rand());
    // Alpha is forced opaque so the two encodings differ only in how they treat colour noise.
    for (size_t i = 3; i < noise.size(); i += 4) noise[i] = 255;
    auto fine = encode_webp({noise.data(), w, h, w * 4}, 90);
    auto coarse = encode_webp({noise.data(), w, h, w * 4}, 60);
    ASSERT_TRUE(fine.has_value() && coarse.has_value());
    EXPECT_LT(coarse->size(), fine->size());
}

TEST(WebP, RefusedPicturesSayWhy) {
    // 64 pixels * 4 bytes * 4 rows, zero-filled: exactly enough for a 64x4 picture with 256-byte
    // rows.
    const std::vector<uint8_t> pixels(64 * 4 * 4);
    struct Case {
        const char* name;
        PixelView view;
        float quality;
        std::string error;
    };
    // Each case trips one check, and the exact error text is compared. 16384 is one past the 16383
    // limit, and 200-byte rows fall short of 64 * 4 = 256. Quality 120 passes every picture check
    // and fails only in the encoder configuration.
    const Case cases[] = {
        {"no width", {pixels.data(), 0, 4, 256}, 90,
         "picture is 0x4 pixels; WebP takes 1 to 16383 per side"},
        {"too wide", {pixels.data(), 16384, 1, 16384 * 4}, 90,
         "picture is 16384x1 pixels; WebP takes 1 to 16383 per side"},
        {"short rows", {pixels.data(), 64, 4, 200}, 90,
         "rows of 200 bytes are shorter than 64 pixels"},
        {"no pixels", {nullptr, 64, 4, 256}, 90, "picture has no pixels"},
        {"quality above 100", {pixels.data(), 64, 4, 256}, 120,
         "invalid encoder configuration (quality 120)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto encoded = encode_webp(c.view, c.quality);
        ASSERT_FALSE(encoded.has_value());
        EXPECT_EQ(encoded.error(), c.error);
    }
}

TEST(WebP, DecodingRefusesWhatIsNotWebP) {
    // A RIFF header with the WEBP tag but a zero size and no image data.
    const std::vector<uint8_t> junk = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    auto decoded = decode_webp(junk);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), "not a decodable WebP image");
}

}  // namespace
