// The post-capture panel's payload (both read forms, every refusal with its text, the written
// form), and the display the floating panels go to.
#include <gtest/gtest.h>

#include "base/json/parse.h"
#include "base/json/write.h"
#include "commands/cursor_monitor.h"
#include "commands/post_capture_payload.h"

namespace {

namespace json = base::json;
using commands::LogicalRect;
using commands::PhysicalMonitor;

// Parses the text, reads a payload from it and writes that payload back compactly. A read that
// succeeds therefore yields the canonical written form, and a refusal yields "error: " followed by
// the reader's message.
std::string read(const std::string& text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    auto payload = commands::read_post_capture_payload(*value);
    return payload ? json::to_compact(commands::to_json(*payload)) : "error: " + payload.error();
}

// The full object round-trips unchanged. Every written form has all eight keys in one fixed order,
// with null for each optional field that was absent.
TEST(PostCapturePayload, ReadFormsAndTheirRefusals) {
    const std::string full =
        R"({"shareId":"s1","viewerUrl":"https://v/1","title":"T","contentType":"video/mp4","previewUrl":"data:x",)"
        R"("processingState":"ready","processingPhase":"done","autoCloseMs":5000})";
    // Arrays are read by position: shareId, viewerUrl, title, contentType, previewUrl,
    // processingState, processingPhase, autoCloseMs. Five to eight elements are accepted, so
    // ["s","u",null,"v",null] leaves the last three null; four or nine elements are refused.
    // Objects need shareId, viewerUrl and contentType, and refuse duplicate keys and wrongly typed
    // values. autoCloseMs must be a non-negative whole number.
    const std::pair<std::string, std::string> cases[] = {
        {full, full},
        // keys in any order, unknown keys ignored, optional ones absent or null
        {R"({"contentType":"v","extra":1,"viewerUrl":"u","shareId":"s","autoCloseMs":null})",
         R"({"shareId":"s","viewerUrl":"u","title":null,"contentType":"v","previewUrl":null,"processingState":null,"processingPhase":null,"autoCloseMs":null})"},
        {R"(["s","u",null,"v",null])",
         R"({"shareId":"s","viewerUrl":"u","title":null,"contentType":"v","previewUrl":null,"processingState":null,"processingPhase":null,"autoCloseMs":null})"},
        {R"(["s","u","T","v","p","st","ph",7])",
         R"({"shareId":"s","viewerUrl":"u","title":"T","contentType":"v","previewUrl":"p","processingState":"st","processingPhase":"ph","autoCloseMs":7})"},
        {R"(["s","u",null,"v"])", "error: invalid length 4, expected struct PostCaptureHudPayload with 8 elements"},
        {R"(["s","u",null,"v",null,null,null,null,null])", "error: invalid length 9, expected fewer elements in array"},
        {R"({"viewerUrl":"u","contentType":"v"})", "error: missing field `shareId`"},
        {R"({"shareId":"s"})", "error: missing field `viewerUrl`"},
        {R"({"shareId":"s","viewerUrl":"u"})", "error: missing field `contentType`"},
        {R"({"shareId":"s","shareId":"t","viewerUrl":"u","contentType":"v"})", "error: duplicate field `shareId`"},
        {R"({"shareId":null,"viewerUrl":"u","contentType":"v"})", "error: invalid type: null, expected a string"},
        {R"({"shareId":"s","viewerUrl":"u","contentType":"v","title":5})",
         "error: invalid type: integer `5`, expected a string"},
        {R"({"shareId":"s","viewerUrl":"u","contentType":"v","autoCloseMs":-1})",
         "error: invalid value: integer `-1`, expected u64"},
        {R"({"shareId":"s","viewerUrl":"u","contentType":"v","autoCloseMs":1.5})",
         "error: invalid type: floating point `1.5`, expected u64"},
        {R"({"shareid":"s","viewerUrl":"u","contentType":"v"})", "error: missing field `shareId`"},  // exact case
        {R"("s")", R"(error: invalid type: string "s", expected struct PostCaptureHudPayload)"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(read(input), expected) << input;
}

// The slot is reached through the reference this function returns and is changed only under
// lock(). The test clears it again so that no payload is left for later tests.
TEST(PostCapturePayload, TheSlotKeepsTheLastPayload) {
    auto& slot = commands::post_capture_hud_payload();
    *slot.lock() = commands::PostCaptureHudPayload{.share_id = "a", .viewer_url = "u", .content_type = "v"};
    EXPECT_EQ((*slot.lock())->share_id, "a");
    *slot.lock() = std::nullopt;
}

// Each of the four answers is a plain field, so each step of the test can choose exactly which
// lookups succeed, fail or come back empty.
class Source final : public commands::MonitorSource {
public:
    std::optional<LogicalRect> direct;
    base::Result<std::vector<PhysicalMonitor>> listed = std::vector<PhysicalMonitor>{};
    base::Result<std::pair<double, double>> at = std::pair{0.0, 0.0};
    base::Result<std::optional<PhysicalMonitor>> primary = std::optional<PhysicalMonitor>{};
    std::optional<LogicalRect> display_at_pointer() override { return direct; }
    base::Result<std::vector<PhysicalMonitor>> monitors() override { return listed; }
    base::Result<std::pair<double, double>> pointer() override { return at; }
    base::Result<std::optional<PhysicalMonitor>> primary_monitor() override { return primary; }
};

// The lookup order is: the windowing system's direct answer, then the listed monitor that holds
// the pointer, then the primary monitor, then the first listed monitor, and otherwise no monitor.
TEST(CursorMonitor, FallbacksInOrder) {
    const PhysicalMonitor left{0, 0, 2880, 1800, 2.0}, right{2880, 0, 1920, 1080, 1.0};
    Source s;
    s.direct = LogicalRect{1, 2, 3, 4};
    EXPECT_EQ(s.direct, *monitor_at_cursor_or_fallback(s));  // the windowing system's own answer first

    s.direct.reset();
    s.listed = std::vector{left, right};
    s.at = std::pair{3000.0, 10.0};
    // The pointer at x 3000 lies in right's span of 2880 to 4800. At scale 1, right's logical rect
    // has the same numbers as its physical one.
    EXPECT_EQ(monitor_at_cursor_or_fallback(s)->value(), (LogicalRect{2880, 0, 1920, 1080}));
    s.at = std::pair{2880.0, 1080.0};  // right and bottom edges are outside
    s.primary = std::optional(left);
    // At (2880, 1080) the pointer is on left's right edge and right's bottom edge, so neither
    // holds it. The primary, left, is used instead: 2880×1800 at scale 2 becomes 1440×900.
    EXPECT_EQ(monitor_at_cursor_or_fallback(s)->value(), (LogicalRect{0, 0, 1440, 900}));
    s.at = base::fail("no pointer");  // ignored: the primary monitor stands in
    EXPECT_EQ(monitor_at_cursor_or_fallback(s)->value(), (LogicalRect{0, 0, 1440, 900}));
    s.primary = std::optional<PhysicalMonitor>{};  // no primary: the first listed
    s.listed = std::vector{right, left};
    // Both the pointer and the primary give no answer, so the first entry of the list is used, and
    // that is now right.
    EXPECT_EQ(monitor_at_cursor_or_fallback(s)->value(), (LogicalRect{2880, 0, 1920, 1080}));
    s.listed = std::vector<PhysicalMonitor>{};
    // With nothing listed and no primary, the call succeeds with an empty answer rather than an
    // error.
    EXPECT_EQ(*monitor_at_cursor_or_fallback(s), std::nullopt);

    s.primary = base::fail("gone");
    EXPECT_EQ(monitor_at_cursor_or_fallback(s).error(), "primary_monitor: gone");
    s.listed = base::fail("no screen");
    EXPECT_EQ(monitor_at_cursor_or_fallback(s).error(), "available_monitors: no screen");

    // The logical size is the physical size divided by the scale. A scale of zero or below is
    // treated as 1, so -2.0 also leaves the rect unchanged.
    EXPECT_EQ(commands::to_logical({10, 20, 100, 50, 0.0}), (LogicalRect{10, 20, 100, 50}));  // scale 0 counts as 1
    EXPECT_EQ(commands::to_logical({10, 20, 100, 50, -2.0}), (LogicalRect{10, 20, 100, 50}));
}

// The post-capture panel's position is 384 from the display's right edge and 376 from its bottom
// edge: 1440−384 = 1056, 900−376 = 524, and for the second display −1920+1920−384 = −384,
// 100+1080−376 = 804. The centred position is (width−w)/2, (height−h)/2 and is not clamped, so a
// panel larger than the display gets negative offsets.
TEST(CursorMonitor, PanelPlacement) {
    EXPECT_EQ(commands::post_capture_position({0, 0, 1440, 900}), (std::pair{1056.0, 524.0}));
    EXPECT_EQ(commands::post_capture_position({-1920, 100, 1920, 1080}), (std::pair{-384.0, 804.0}));
    EXPECT_EQ(commands::centred_position({0, 0, 1440, 900}, 480, 360), (std::pair{480.0, 270.0}));
    EXPECT_EQ(commands::centred_position({0, 0, 400, 300}, 480, 360), (std::pair{-40.0, -30.0}));
}

}  // namespace
