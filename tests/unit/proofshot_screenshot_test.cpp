// Screenshots stored and described the way the screenshot checks judge them;
// the WebP files are made by ffmpeg's libwebp encoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "base/json/write.h"
#include "platform/image/webp_decoder.h"
#include "proofshot/screenshot_checks.h"
#include "support/media_files.h"
#include "support/temp_dir.h"

namespace {

using testing_media::ffmpeg_make;

// Each fixture method works inside one temporary directory. `describe` always writes to
// `shot.webp`, so each call overwrites the file the previous call stored.
class WebpScreenshot : public ::testing::Test {
protected:
    // A WebP of the first frame of a lavfi source made by ffmpeg's libwebp
    // encoder, lossless from 8-bit BGRA so every pixel is exact.
    std::vector<uint8_t> webp(const std::string& source, const std::string& name) {
        return encode(name, {"-f", "lavfi", "-i", source + ",format=bgra", "-frames:v", "1", "-c:v", "libwebp",
                             "-lossless", "1"});
    }

    // The output path goes last because ffmpeg reads its output file after all inputs and options.
    // A failed encode marks the test failed but does not stop it. A file that cannot be read gives
    // an empty vector, which `describe` then reports as a decode failure.
    std::vector<uint8_t> encode(const std::string& name, std::vector<std::string> args) {
        const auto path = dir_ / name;
        args.push_back("file:" + path.string());
        auto made = ffmpeg_make(args);
        EXPECT_TRUE(made.has_value()) << made.error();
        auto bytes = base::read_file(path);
        return bytes ? std::vector<uint8_t>(bytes->begin(), bytes->end()) : std::vector<uint8_t>{};
    }

    // Gives either "error: " plus the failure text or the compact JSON, so one string comparison
    // checks both outcomes.
    std::string describe(const std::vector<uint8_t>& bytes, bool reject_flat) {
        auto described = proofshot::write_and_describe_webp(bytes, dir_ / "shot.webp", reject_flat);
        if (!described) return "error: " + described.error();
        return base::json::to_compact(*described);
    }

    testing_media::TempDir dir_;
};

// Builds the expected JSON with its keys in alphabetical order (height, non_uniform_pixels, path,
// size_bytes, width), which is the order the compact writer's output must match.
std::string description(unsigned w, unsigned h, bool varied, const std::string& path, size_t size) {
    return R"({"height":)" + std::to_string(h) + R"(,"non_uniform_pixels":)" + (varied ? "true" : "false") +
           R"(,"path":")" + path + R"(","size_bytes":)" + std::to_string(size) + R"(,"width":)" +
           std::to_string(w) + "}";
}

// The testsrc pattern has many colours, so it passes even with `reject_flat` set. The stored copy
// must have the same size as the encoded bytes.
TEST_F(WebpScreenshot, DescribesAndStoresTheImage) {
    const auto bytes = webp("testsrc=size=64x48", "pattern.webp");
    EXPECT_EQ(describe(bytes, true), description(64, 48, true, (dir_ / "shot.webp").string(), bytes.size()));
    auto stored = base::read_file(dir_ / "shot.webp");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), bytes.size());
}

// 200 x 101 pixels: pixel 20,000 (row 100, column 0) is the last one the
// flat test compares; pixel 20,001 is beyond it.
TEST_F(WebpScreenshot, FlatTestLooksAtTheFirst20001PixelsOnly) {
    const std::string black = "color=c=black:s=200x101";
    const auto inside = webp(black + ",drawbox=x=0:y=100:w=1:h=1:c=white:t=fill", "inside.webp");
    const auto beyond = webp(black + ",drawbox=x=1:y=100:w=1:h=1:c=white:t=fill", "beyond.webp");
    const auto flat = webp(black, "flat.webp");
    const std::string path = (dir_ / "shot.webp").string();
    EXPECT_EQ(describe(inside, true), description(200, 101, true, path, inside.size()));
    // Without `reject_flat`, the same image is described with `non_uniform_pixels` false and no
    // error. The flag only decides whether a uniform image is an error.
    EXPECT_EQ(describe(beyond, true), "error: captured image appears to be a single flat color");
    EXPECT_EQ(describe(beyond, false), description(200, 101, false, path, beyond.size()));
    EXPECT_EQ(describe(flat, true), "error: captured image appears to be a single flat color");
    // The flat file is still written.
    auto stored = base::read_file(dir_ / "shot.webp");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), flat.size());
}

// With alpha every channel counts: pixels that differ only in alpha differ.
// An opaque image decodes without alpha.
TEST_F(WebpScreenshot, AlphaIsComparedToo) {
    // The `geq` filter keeps every pixel pure red and sets alpha to 128 in column 3 and 255
    // elsewhere, so only the alpha channel varies. The image still counts as non-uniform.
    const auto alpha = webp("color=c=red:s=16x16,format=rgba,geq=r=255:g=0:b=0:a='if(eq(X,3),128,255)'", "alpha.webp");
    const auto opaque = webp("color=c=red:s=16x16", "opaque.webp");
    const std::string path = (dir_ / "shot.webp").string();
    EXPECT_EQ(describe(alpha, true), description(16, 16, true, path, alpha.size()));
    EXPECT_EQ(describe(opaque, false), description(16, 16, false, path, opaque.size()));
}

TEST_F(WebpScreenshot, DecoderGivesRgbaWithAlphaAndRgbWithout) {
    const auto decode = [](const std::vector<uint8_t>& bytes) {
        return platform::image::decode_webp(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    };
    auto alpha = decode(webp("color=c=blue:s=3x2,format=rgba,geq=r=0:g=0:b=255:a=7", "a.webp"));
    ASSERT_TRUE(alpha.has_value()) << alpha.error();
    EXPECT_EQ(alpha->channels, 4u);
    // 3 × 2 pixels × 4 channels = 24 bytes. The first pixel keeps the alpha of 7 that was set for
    // the whole image.
    ASSERT_EQ(alpha->pixels.size(), 3u * 2 * 4);
    EXPECT_EQ(std::vector<uint8_t>(alpha->pixels.begin(), alpha->pixels.begin() + 4), (std::vector<uint8_t>{0, 0, 255, 7}));
    auto opaque = decode(webp("color=c=0x102030:s=3x2", "o.webp"));
    ASSERT_TRUE(opaque.has_value()) << opaque.error();
    EXPECT_EQ(opaque->channels, 3u);
    // 3 × 2 × 3 = 18 bytes. The last pixel's RGB bytes are the hex colour 0x102030 split into
    // 0x10, 0x20 and 0x30.
    ASSERT_EQ(opaque->pixels.size(), 3u * 2 * 3);
    EXPECT_EQ(std::vector<uint8_t>(opaque->pixels.end() - 3, opaque->pixels.end()), (std::vector<uint8_t>{0x10, 0x20, 0x30}));
}

TEST_F(WebpScreenshot, SinglePixelIsUniform) {
    const auto one = webp("color=c=white:s=1x1", "one.webp");
    // One pixel has nothing to differ from, so it is described as uniform.
    EXPECT_EQ(describe(one, false), description(1, 1, false, (dir_ / "shot.webp").string(), one.size()));
}

TEST_F(WebpScreenshot, UndecodableBytes) {
    // These bytes start with the RIFF and WEBP tags but carry no usable chunk. An empty input and
    // a 3-frame animation (10 fps for 0.3 s) must give the same error text.
    const std::vector<uint8_t> garbage{'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B', 'P', 9, 9};
    EXPECT_EQ(describe(garbage, false), "error: decode webp failed");
    EXPECT_EQ(describe({}, false), "error: decode webp failed");
    const auto animated = encode("anim.webp", {"-f", "lavfi", "-i", "testsrc=size=32x32:rate=10:duration=0.3",
                                               "-c:v", "libwebp_anim", "-loop", "0"});
    EXPECT_EQ(describe(animated, false), "error: decode webp failed");
}

TEST_F(WebpScreenshot, WriteFailureNamesThePath) {
    const auto bytes = webp("color=c=white:s=2x2", "w.webp");
    // The directory `missing` is never created, so the write fails. The error must name the full
    // target path and the OS error.
    const auto target = dir_ / "missing" / "shot.webp";
    auto described = proofshot::write_and_describe_webp(bytes, target, false);
    ASSERT_FALSE(described.has_value());
    EXPECT_EQ(described.error(), "write " + target.string() + ": No such file or directory (os error 2)");
}

}  // namespace
