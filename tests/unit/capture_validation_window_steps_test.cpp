// The pure rules of the validation's window steps: what an overlay report says, the overlay's
// size in points and the main window's visibility verdict.
#include <gtest/gtest.h>

#include "base/json/parse.h"
#include "base/json/write.h"
#include "capture_validation/window_steps.h"

namespace {

namespace cv = capture_validation;
using base::json::Value;

// Parses a test payload, recording a failure and giving null when the text does not parse.
Value parsed(const char* text) {
    auto value = base::json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? *value : Value(nullptr);
}

TEST(CaptureValidationReports, StreamErrorTextComesFromAStringMessageOnly) {
    const struct {
        const char* payload;
        const char* text;
    } cases[] = {
        {R"({"message":"NotAllowedError: Permission denied"})", "NotAllowedError: Permission denied"},
        {R"({"message":""})", ""},
        {R"({"name":"x","message":"two keys"})", "two keys"},
        {R"({"message":5})", "camera stream error"},
        {R"({"message":null})", "camera stream error"},
        {R"({"message":{"text":"nested"}})", "camera stream error"},
        {R"({})", "camera stream error"},
        {R"("message")", "camera stream error"},
        {R"(["message","x"])", "camera stream error"},
        {"null", "camera stream error"},
    };
    for (const auto& c : cases) {
        // Only a string under "message" becomes the text, an empty one included and other keys
        // ignored; any other value, a missing key or a payload that is not an object gives "camera
        // stream error", and the report is never ready.
        const auto report = cv::error_report(parsed(c.payload));
        EXPECT_FALSE(report.ready) << c.payload;
        EXPECT_EQ(report.error, c.text) << c.payload;
    }
}

TEST(CaptureValidationReports, StreamReadyPayloadIsTakenAsItCame) {
    for (const char* payload : {R"({"trackCount":1,"devices":[{"id":"a","label":"Cam"}],"deviceId":"a"})",
                                R"({"trackCount":1})", "null", "[]", R"("text")"}) {
        const auto report = cv::ready_report(parsed(payload));
        EXPECT_TRUE(report.ready);
        // Writing the value back reproduces the payload byte for byte, so key order and payloads
        // that are not objects are kept.
        EXPECT_EQ(base::json::to_compact(report.value), payload);
    }
}

TEST(CaptureValidationWindows, LogicalSizeDividesByTheScaleWithoutRounding) {
    const struct {
        uint32_t w, h;
        double scale, lw, lh;
    } cases[] = {
        {296, 384, 2.0, 148.0, 192.0},
        {148, 192, 1.0, 148.0, 192.0},
        {221, 300, 1.5, 221.0 / 1.5, 200.0},
    };
    for (const auto& c : cases) {
        // Each side is divided by the scale with no rounding: 221 at 1.5 gives 147.333…, 300 at
        // 1.5 gives 200.
        const auto [lw, lh] = cv::logical_size(c.w, c.h, c.scale);
        EXPECT_DOUBLE_EQ(lw, c.lw) << c.w << "@" << c.scale;
        EXPECT_DOUBLE_EQ(lh, c.lh) << c.h << "@" << c.scale;
    }
    EXPECT_NEAR(cv::logical_size(221, 1, 1.5).first, 147.3333333, 1e-6);
}

TEST(CaptureValidationWindows, VisibilityVerdict) {
    EXPECT_TRUE(cv::visibility_matches(true, true).has_value());
    EXPECT_TRUE(cv::visibility_matches(false, false).has_value());
    // The first argument is the visibility seen, the second the one expected; a match gives a
    // value and a mismatch names both.
    EXPECT_EQ(cv::visibility_matches(true, false).error(), "main visible=true, expected false");
    EXPECT_EQ(cv::visibility_matches(false, true).error(), "main visible=false, expected true");
}

}  // namespace
