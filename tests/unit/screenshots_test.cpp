// Screenshots and listings where there is no display to capture, and the WebP step's own checks.
#include "capture/macos/screenshots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/macos/target_listing.h"
#include "commands/capture_targets.h"
#include "commands/screenshots.h"
#include "platform/image/webp.h"
#include "support/scoped_env.h"

namespace {

using testing_support::ScopedEnv;

// With DISPLAY unset, each capture and listing command fails with one identical text, which names
// the shareable-content step and the display connection that could not be made.
TEST(ScreenshotsWithoutADisplay, FailAtTheContentStepWithTheCause) {
    ScopedEnv display("DISPLAY", std::nullopt);
    // The cache is cleared first so that a target list kept by an earlier test cannot answer these
    // calls without going to the display.
    capture::macos::clear_capture_targets_cache();
    const std::string text =
        "capture failed: SCShareableContent: open X display: cannot connect to \"\" (DISPLAY is "
        "not set)";
    EXPECT_EQ(commands::capture_screenshot(std::nullopt).error(), text);
    EXPECT_EQ(commands::capture_window(4194305).error(), text);
    EXPECT_EQ(commands::capture_region(0, 0, 100, 100).error(), text);
    EXPECT_EQ(commands::capture_window_thumbnail(4194305, 320).error(), text);
    EXPECT_EQ(commands::list_windows().error(), text);
    EXPECT_EQ(commands::list_monitors().error(), text);
    // A listing that failed leaves nothing in the cache, so a later call goes back to the display.
    EXPECT_FALSE(capture::macos::cached_capture_targets().has_value());
}

TEST(EncodeWebpFromBgra, ReadsOnlyTheVisibleRows) {
    // 3 rows of 2 pixels, 16 bytes apart; the buffer ends right after the last row's pixels.
    std::vector<uint8_t> bgra(16 * 2 + 8, 0x80);
    // A row is 2 pixels of 4 bytes, so 8 bytes, and rows start every 16 bytes. The last row
    // therefore ends at 16*2+8 = 40 bytes, and the buffer is exactly that long.
    auto encoded = capture::macos::encode_webp_from_bgra_with_quality(bgra, 2, 3, 16, 90);
    ASSERT_TRUE(encoded.has_value()) << encoded.error().text();
    auto decoded = platform::image::decode_webp(*encoded);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 2u);
    EXPECT_EQ(decoded->height, 3u);

    // Dropping one byte leaves 39, one short of the 40 that the third row needs. The encoder
    // refuses the buffer and reports its size.
    bgra.pop_back();
    auto short_buffer = capture::macos::encode_webp_from_bgra_with_quality(bgra, 2, 3, 16, 90);
    ASSERT_FALSE(short_buffer.has_value());
    EXPECT_EQ(short_buffer.error().text(),
              "encode failed: pixel buffer of 39 bytes is smaller than 2x3 pixels");

    // A width of zero is refused with the range WebP accepts for each side.
    auto refused = capture::macos::encode_webp_from_bgra_with_quality(bgra, 0, 3, 16, 90);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(),
              "encode failed: picture is 0x3 pixels; WebP takes 1 to 16383 per side");
}

}  // namespace
