// The capture validation's pure rules: when it runs and where it writes, the recorded region, the
// overlay's expected rectangle, the still comparison, and the checks drawn from a probe document.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/json/parse.h"
#include "base/json/write.h"
#include "capture_validation/launch_rules.h"
#include "capture_validation/overlay_exclusion.h"
#include "capture_validation/recording_analysis.h"
#include "capture_validation/region.h"

namespace {

namespace cv = capture_validation;
namespace json = base::json;
using capture::macos::MonitorInfo;

// Only the exact string "camera" starts the validation; a different case, surrounding whitespace,
// a trailing newline, an empty string and an absent value all leave it off.
TEST(CaptureValidationLaunch, OnlyTheExactValueCameraStartsIt) {
    EXPECT_TRUE(cv::validation_requested(std::string("camera")));
    for (const char* other : {"Camera", "camera ", " camera", "1", "", "camera\n"})
        EXPECT_FALSE(cv::validation_requested(std::string(other))) << other;
    EXPECT_FALSE(cv::validation_requested(std::nullopt));
}

// An absent or non-UTF-8 value falls back to
// apps/desktop/e2e/capture-artifacts/app-camera-<millis>; any other value is used exactly as
// given, even when it is empty or padded with spaces.
TEST(CaptureValidationLaunch, ArtifactsFolderRule) {
    const auto fallback = std::filesystem::path("apps/desktop/e2e/capture-artifacts/app-camera-1700000000123");
    EXPECT_EQ(cv::artifacts_folder(std::nullopt, 1700000000123u), fallback);
    EXPECT_EQ(cv::artifacts_folder(std::string("caf\xe9"), 1700000000123u), fallback);  // not UTF-8
    EXPECT_EQ(cv::artifacts_folder(std::string("/abs/out dir"), 5), "/abs/out dir");
    EXPECT_EQ(cv::artifacts_folder(std::string(""), 5), "");  // the working directory itself
    EXPECT_EQ(cv::artifacts_folder(std::string(" rel/x "), 5), " rel/x ");  // never trimmed
    EXPECT_EQ(cv::artifacts_folder(std::nullopt, 0), "apps/desktop/e2e/capture-artifacts/app-camera-0");
}

// Times before the epoch clamp to 0 rather than going negative, so -5 ms gives 0.
TEST(CaptureValidationLaunch, UnixMillisBeforeTheEpochIsZero) {
    using namespace std::chrono;
    EXPECT_EQ(cv::unix_millis(system_clock::time_point(milliseconds(1700000000123))), json::u128(1700000000123));
    EXPECT_EQ(cv::unix_millis(system_clock::time_point(milliseconds(-5))), json::u128(0));
}

TEST(CaptureValidationRegion, CentredOnTheDisplayWithinItsBounds) {
    struct Case {
        int32_t x, y;
        uint32_t width, height;
        cv::Region expected;
    };
    // The region is the display's size held between 360x320 and 640x480, offset by half the
    // leftover with integer halving; for example, 1440x900 leaves 800 and 420, giving 400,210. A
    // display smaller than the minimum keeps its own origin.
    const Case cases[] = {
        {0, 0, 1440, 900, {400, 210, 640, 480}},
        {-1920, 0, 1920, 1080, {-1920 + 640, 300, 640, 480}},
        {0, 0, 500, 400, {0, 0, 500, 400}},       // between the bounds: the display itself
        {10, 20, 300, 200, {10, 20, 360, 320}},   // smaller than the minimum: from its origin, past its edges
        {0, 0, 641, 481, {0, 0, 640, 480}},       // the odd point is dropped by the halving
        {100, -50, 1000, 1000, {280, 210, 640, 480}},
    };
    for (const auto& c : cases) {
        MonitorInfo display;
        display.x = c.x, display.y = c.y, display.width = c.width, display.height = c.height;
        EXPECT_EQ(cv::centered_region(display), c.expected) << c.x << "," << c.y << " " << c.width << "x" << c.height;
    }
}

// The overlay's logical size is scaled by video over region per axis and placed at the top right,
// 16 region points in; with scale 2, a 200x150 overlay becomes 400x300 at y 32 and x 1280-400-32 =
// 848.
TEST(CaptureValidationOverlay, ExpectedRectangle) {
    struct Case {
        uint32_t rw, rh, vw, vh;
        double lw, lh;
        cv::OverlayRect expected;
    };
    // In the no-size case, x is 640-16-0 = 624 because x is derived before the width is raised to
    // one pixel.
    const Case cases[] = {
        {640, 480, 1280, 960, 200, 150, {848, 32, 400, 300}},
        {640, 480, 640, 480, 700, 150, {0, 16, 700, 150}},  // wider than the region: x stops at 0
        {640, 480, 640, 480, 0, 0, {624, 16, 1, 1}},        // no size: at least one pixel
        {640, 480, 1280, 960, 148, 192, {952, 32, 296, 384}},
        {3, 480, 1280, 960, 1, 1, {0, 32, 427, 2}},         // halves and fractions round to nearest
        {1, 1, 4294967295u, 1, 1e9, 1, {0, 16, std::numeric_limits<uint32_t>::max(), 1}},  // saturates
    };
    for (const auto& c : cases)
        EXPECT_EQ(cv::expected_overlay_rect(c.rw, c.rh, c.vw, c.vh, c.lw, c.lh), c.expected)
            << c.rw << "x" << c.rh << " -> " << c.vw << "x" << c.vh << " overlay " << c.lw << "x" << c.lh;
}

// Builds an opaque grey image: every byte is set to the grey level, then each fourth byte (alpha)
// is set to 255.
platform::image::RgbaImage image(uint32_t w, uint32_t h, uint8_t grey) {
    platform::image::RgbaImage img;
    img.width = w, img.height = h;
    img.rgba.assign(size_t(w) * h * 4, grey);
    for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    return img;
}

// Overwrites every channel, alpha included, inside the given rectangle, which callers keep within
// the image.
void paint(platform::image::RgbaImage& img, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint8_t r, uint8_t g,
           uint8_t b, uint8_t a = 255) {
    for (uint32_t y = y0; y < y0 + h; ++y)
        for (uint32_t x = x0; x < x0 + w; ++x) {
            uint8_t* p = img.rgba.data() + (size_t(y) * img.width + x) * 4;
            p[0] = r, p[1] = g, p[2] = b, p[3] = a;
        }
}

// The overlay shows when its rectangle changed 4.0 or more beyond the rest of the frame; where
// the rectangle leaves less outside than it holds, the inside alone decides.
TEST(CaptureValidationOverlay, VisibleWhenTheRectangleChangedBeyondTheRestOfTheFrame) {
    struct Case {
        const char* name;
        double inside, outside;
        cv::OverlayRect rect;
        bool visible;
    };
    const cv::OverlayRect corner{476, 16, 148, 192};
    // The rule is inside minus outside reaching 4.0. "Just under" is 10.0-6.01 = 3.99, so it
    // fails. The full-frame rectangle covers more than the 640x480 frame, so its 6.60 decides
    // alone. The rectangle starting at x 700 holds no pixels.
    const Case cases[] = {
        {"identical stills", 0, 0, corner, false},
        {"the whole picture drifted alike", 6.60, 6.65, corner, false},
        {"the overlay's picture", 120.3, 3.7, corner, true},
        {"exactly 4.0 inside, nothing outside", 4.0, 0, corner, true},
        {"just under 4.0 beyond the outside", 10.0, 6.01, corner, false},
        {"a rectangle over the whole frame has no reference", 6.60, 6.65, {0, 16, 3840, 1060}, true},
        {"a rectangle beyond the frame", 0, 5.0, {700, 16, 148, 192}, false},
    };
    for (const auto& c : cases) {
        // Only the two means are set; the ratio is left at its default because overlay_visible is
        // tested on the means alone.
        const cv::DiffStats stats{.inside_mean_abs_delta = c.inside, .outside_mean_abs_delta = c.outside};
        EXPECT_EQ(cv::overlay_visible(stats, c.rect, 640, 480), c.visible) << c.name;
    }
}

TEST(CaptureValidationOverlay, DiffStatsInsideAndOutsideTheRectangle) {
    const auto a = image(10, 10, 100);
    // Comparing an image with itself gives zero for the inside mean, the outside mean and the
    // ratio.
    auto same = cv::diff_images(a, a, {2, 2, 4, 4});
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, (cv::DiffStats{0, 0, 0}));

    // Only the rectangle changes, by 12 in one channel: 4 per pixel; the ratio divides by the 0.1 floor.
    auto b = a;
    paint(b, 2, 2, 4, 4, 112, 100, 100, 0);  // alpha is ignored
    auto inside = cv::diff_images(a, b, {2, 2, 4, 4});
    ASSERT_TRUE(inside);
    // A delta of 12 in red is averaged over the three colour channels, so each changed pixel
    // counts 4.
    EXPECT_DOUBLE_EQ(inside->inside_mean_abs_delta, 4.0);
    EXPECT_DOUBLE_EQ(inside->outside_mean_abs_delta, 0.0);
    // Nothing changed outside, so the divisor is the 0.1 floor, and 4.0 / 0.1 gives 40.
    EXPECT_DOUBLE_EQ(inside->inside_to_outside_ratio, 40.0);

    // The rectangle is clamped to the frame: its part beyond the right edge holds no pixels.
    auto clamped = cv::diff_images(a, b, {2, 2, 400, 4});
    ASSERT_TRUE(clamped);
    // The clamped rectangle keeps columns 2 to 9 and rows 2 to 5, which is 32 pixels; the 16
    // painted pixels each differ by 4, so the mean is 64 / 32 = 2.0.
    EXPECT_DOUBLE_EQ(clamped->inside_mean_abs_delta, 16 * 4.0 / 32);
    EXPECT_DOUBLE_EQ(clamped->outside_mean_abs_delta, 0.0);

    // Wholly beyond the frame: no inside pixels, the change counts outside.
    auto beyond = cv::diff_images(a, b, {10, 0, 5, 5});
    ASSERT_TRUE(beyond);
    EXPECT_DOUBLE_EQ(beyond->inside_mean_abs_delta, 0.0);
    // With no inside pixels, the 16 changed pixels are averaged over all 100 pixels of the frame,
    // giving 0.64.
    EXPECT_DOUBLE_EQ(beyond->outside_mean_abs_delta, 16 * 4.0 / 100);

    // Zero-width images hold no pixels, so every statistic comes out as zero.
    auto zero = cv::diff_images(image(0, 5, 1), image(0, 5, 9), {0, 0, 1, 1});
    ASSERT_TRUE(zero);
    EXPECT_EQ(*zero, (cv::DiffStats{0, 0, 0}));

    // A 10x10 image against a 10x11 image is rejected before any pixel is compared.
    auto differ = cv::diff_images(a, image(10, 11, 100), {0, 0, 1, 1});
    ASSERT_FALSE(differ);
    EXPECT_EQ(differ.error(), "frame dimensions differ");
}

TEST(CaptureValidationOverlay, UnreadableStillNamesItsPath) {
    // A still that cannot be read fails the comparison, and the error text starts with "open frame
    // " followed by the failing path.
    auto stats = cv::diff_stats("/nonexistent/00-camera-off.png", "/nonexistent/01.png", {0, 0, 1, 1});
    ASSERT_FALSE(stats);
    EXPECT_EQ(stats.error().rfind("open frame /nonexistent/00-camera-off.png: ", 0), 0u) << stats.error();
}

// --- the checks drawn from a probe document ---

struct Analysis {
    // These are the checks the analysis appended, its returned status, and how many times the
    // stubbed exclusion step ran.
    std::vector<cv::Check> checks;
    base::Status status;
    int exclusion_runs = 0;
};

// The stubs passed to analyze_probe capture nothing, so they reach the test's state through these
// globals.
int g_exclusion_runs = 0;
// The audio-signal answer returned by the stub; a test that sets it to false sets it back to true
// afterwards.
bool g_signal = true;

// Parses the probe and resets the run counter. It then analyses a fixed movie path with a 148x192
// overlay, using a stubbed audio-signal probe and an exclusion step that only counts its calls.
Analysis analyze(const std::string& probe_text, cv::Region region = {10, 20, 640, 480}) {
    auto probe = json::parse(probe_text);
    EXPECT_TRUE(probe) << probe_text;
    g_exclusion_runs = 0;
    Analysis a;
    a.status = cv::analyze_probe(
        *probe, "/art/camera-toggle-region-with-mic.mov", region, a.checks, 148, 192,
        [](const std::filesystem::path&) -> base::Result<bool> { return g_signal; },
        [](const std::filesystem::path&, uint32_t, uint32_t, uint32_t, uint32_t, double, double,
           std::vector<cv::Check>&) -> base::Status {
            ++g_exclusion_runs;
            return {};
        });
    a.exclusion_runs = g_exclusion_runs;
    return a;
}

// Compact JSON of a check's details, so whole documents can be compared as strings, key order
// included.
std::string details(const cv::Check& c) { return json::to_compact(c.details); }

TEST(CaptureValidationAnalysis, FaultsOfTheProbeDocument) {
    // A missing or non-array streams field, or no video stream, is one error. A fractional-typed
    // 1280.0 or a negative width counts as a missing width, and a missing height is reported after
    // width is found.
    const std::pair<const char*, const char*> cases[] = {
        {R"({})", "ffprobe found no video stream"},
        {R"({"streams":{}})", "ffprobe found no video stream"},
        {R"({"streams":[{"codec_type":"audio"}]})", "ffprobe found no video stream"},
        {R"({"streams":[{"codec_type":"video","width":1280.0,"height":960}]})", "video stream missing width"},
        {R"({"streams":[{"codec_type":"video","width":-1,"height":960}]})", "video stream missing width"},
        {R"({"streams":[{"codec_type":"video","width":1280}]})", "video stream missing height"},
    };
    for (const auto& [probe, error] : cases) {
        auto a = analyze(probe);
        ASSERT_FALSE(a.status) << probe;
        EXPECT_EQ(a.status.error(), error) << probe;
        // These faults end the analysis before any check is appended.
        EXPECT_TRUE(a.checks.empty());
    }
}

TEST(CaptureValidationAnalysis, AudioFindingsEndTheAnalysisWithOneFailedCheck) {
    g_signal = true;
    // Without an audio stream, the only check is a failure that embeds the whole probe and names
    // the movie as its artifact.
    auto none = analyze(R"({"streams":[{"codec_type":"video","width":1280,"height":960}]})");
    ASSERT_TRUE(none.status);
    ASSERT_EQ(none.checks.size(), 1u);
    EXPECT_EQ(none.checks[0].name, "recording_audio_stream");
    EXPECT_EQ(none.checks[0].status, cv::CheckStatus::Failed);
    EXPECT_EQ(details(none.checks[0]),
              R"({"error":"ffprobe found no microphone audio stream","probe":{"streams":[{"codec_type":"video","width":1280,"height":960}]}})");
    EXPECT_EQ(none.checks[0].artifact, "/art/camera-toggle-region-with-mic.mov");

    g_signal = false;
    auto silent = analyze(R"({"streams":[{"codec_type":"video","width":1280,"height":960},{"codec_type":"audio"}]})");
    g_signal = true;
    ASSERT_TRUE(silent.status);
    ASSERT_EQ(silent.checks.size(), 1u);
    EXPECT_EQ(silent.checks[0].status, cv::CheckStatus::Failed);
    EXPECT_EQ(details(silent.checks[0]).rfind(R"({"error":"decoded microphone audio was silent","probe":)", 0), 0u);
    // Silent audio also ends the analysis, so the exclusion step never runs.
    EXPECT_EQ(silent.exclusion_runs, 0);
}

TEST(CaptureValidationAnalysis, ScalesDecideTheDimensionCheckAndTheExclusionStep) {
    g_signal = true;
    // Two video streams: only the first one's size counts.
    auto equal = analyze(R"({"streams":[{"codec_type":"audio"},{"codec_type":"video","width":1280,"height":960},)"
                         R"({"codec_type":"video","width":7,"height":7},{"codec_type":"audio"}]})");
    ASSERT_TRUE(equal.status);
    ASSERT_EQ(equal.checks.size(), 2u);
    EXPECT_EQ(details(equal.checks[0]), R"({"audio_signal":true,"audio_streams":2})");
    EXPECT_EQ(equal.checks[1].name, "recording_region_dimensions");
    EXPECT_EQ(equal.checks[1].status, cv::CheckStatus::Passed);
    EXPECT_EQ(details(equal.checks[1]),
              R"({"scale_x":2.0,"scale_y":2.0,"selected_region":{"h":480,"w":640,"x":10,"y":20},)"
              R"("video":{"height":960,"width":1280}})");
    // Equal scales pass the dimension check and the exclusion step runs once.
    EXPECT_EQ(equal.exclusion_runs, 1);

    auto unequal = analyze(R"({"streams":[{"codec_type":"video","width":1280,"height":900},{"codec_type":"audio"}]})");
    ASSERT_TRUE(unequal.status);
    ASSERT_EQ(unequal.checks.size(), 2u);
    EXPECT_EQ(unequal.checks[1].status, cv::CheckStatus::Failed);
    // A height of 900 gives 900/480 = 1.875 against 2.0 horizontally. The check fails, its region
    // details drop x and y, and the exclusion step is skipped.
    EXPECT_EQ(details(unequal.checks[1]),
              R"({"error":"video scale differs by axis","scale_x":2.0,"scale_y":1.875,)"
              R"("selected_region":{"h":480,"w":640},"video":{"height":900,"width":1280}})");
    EXPECT_EQ(unequal.exclusion_runs, 0);

}

}  // namespace
