// The rows of the post-capture panel, the hand-over, the capture launcher and the debugger; the
// hand-over's event payloads; the capture leaf ids a page may ask the launcher for.
#include <gtest/gtest.h>

#include "base/json/write.h"
#include "commands/capture_launcher.h"
#include "commands/mivo_handover.h"
#include "dispatch/row_groups.h"
#include "dispatch/table.h"
#include "support/dispatch_fixture.h"
#include "support/row_expectations.h"

namespace {

using dispatch::AnswerKind;
using dispatch::Kind;
using dispatch::Mode;

// Each expected row gives the command name, its dispatch mode, its answer kind and its arguments
// as name and kind pairs, in the order listed; expect_rows checks dispatch::hud_rows() against
// this table.
TEST(HudRows, NamesModesAnswersAndArgumentsInReadingOrder) {
    // M and S are the only two modes the rows use, so they are shortened to keep each row on one
    // line.
    constexpr auto M = Mode::MainThread, S = Mode::Sync;
    constexpr auto N = AnswerKind::Null;
    // get_post_capture_hud_payload is the only row that takes no arguments and the only one that
    // answers Json; every other row answers Null.
    const testing_dispatch::ExpectedRow expected[] = {
        {"show_post_capture_hud", M, N, {{"app", Kind::App}, {"payload", Kind::Record}}},
        {"update_post_capture_hud", S, N, {{"app", Kind::App}, {"payload", Kind::Record}}},
        {"get_post_capture_hud_payload", S, AnswerKind::Json, {}},
        {"close_post_capture_hud", S, N, {{"app", Kind::App}}},
        {"open_mivo_in_main",
         M,
         N,
         {{"app", Kind::App},
          {"shareId", Kind::Text},
          {"action", Kind::OptText},
          {"requestId", Kind::OptText},
          {"previewUrl", Kind::OptText}}},
        {"discard_mivo_from_hud",
         M,
         N,
         {{"app", Kind::App}, {"shareId", Kind::Text}, {"viewerUrl", Kind::OptText}, {"requestId", Kind::Text}}},
        {"show_capture_launcher", M, N, {{"app", Kind::App}}},
        {"close_capture_launcher", S, N, {{"app", Kind::App}, {"requestId", Kind::OptText}}},
        {"trigger_capture_from_launcher", M, N, {{"app", Kind::App}, {"leafId", Kind::Text}, {"requestId", Kind::OptText}}},
        {"show_debugger_window", M, N, {{"app", Kind::App}}},
        {"open_webview_devtools", S, N, {{"app", Kind::App}, {"webview", Kind::App}}},
    };
    testing_dispatch::expect_rows(dispatch::hud_rows(), expected);
}

// Arguments are refused before any body runs; a body reached without the shell says so.
TEST(HudRows, RefusalsBeforeTheBodyAndWithoutTheShell) {
    // Each case pairs a command and its arguments with the exact answer text, whether that text
    // comes from a refusal or from the body.
    struct Case {
        const char* command;
        base::json::Object args;
        const char* answer;
    };
    // The first four cases fail at argument checking: a missing required key, an integer where
    // text is wanted, and a four-element payload against a struct of eight. The last two pass the
    // checks, including a five-element payload, and reach the body.
    const Case cases[] = {
        {"discard_mivo_from_hud", {{"shareId", "s"}},
         "error:invalid args `requestId` for command `discard_mivo_from_hud`: command discard_mivo_from_hud missing "
         "required key requestId"},
        {"open_mivo_in_main", {{"shareId", 7}},
         "error:invalid args `shareId` for command `open_mivo_in_main`: invalid type: integer `7`, expected a string"},
        {"trigger_capture_from_launcher", {},
         "error:invalid args `leafId` for command `trigger_capture_from_launcher`: command trigger_capture_from_launcher "
         "missing required key leafId"},
        {"show_post_capture_hud", {{"payload", base::json::Array{"s", "u", nullptr, "v"}}},
         "error:invalid args `payload` for command `show_post_capture_hud`: invalid length 4, expected struct "
         "PostCaptureHudPayload with 8 elements"},
        {"close_capture_launcher", {}, "error:no application shell is bound in this program"},
        {"update_post_capture_hud", {{"payload", base::json::Array{"s", "u", nullptr, "v", nullptr}}},
         "error:no application shell is bound in this program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // A fresh host per case keeps state from carrying over. The host binds no application
        // shell, so any body that runs answers the no-shell error.
        testing_dispatch::TestHost host;
        auto answered = std::make_shared<testing_dispatch::Answered>();
        auto call = testing_dispatch::invocation(c.command, c.args, answered);
        // select is dereferenced without a check, so every command named in the cases must be
        // registered. prepare answers either a runnable body or the refusal text.
        auto body = dispatch::select(c.command)->prepare({call, host});
        // A refusal gets the "error:" prefix here, so refusals and body answers can be compared
        // against one string.
        const std::string answer =
            body ? testing_dispatch::describe((*body)()) : "error:" + body.error();
        EXPECT_EQ(answer, c.answer);
    }
}

// to_json writes every key of a hand-over request, writes unset optional fields as null, and sorts
// the keys in ascending order.
TEST(MivoHandover, EventPayloadsListEveryKeyInAscendingOrder) {
    using base::json::to_compact;
    EXPECT_EQ(to_compact(commands::to_json(commands::OpenMivoRequest{.share_id = "s1"})),
              R"({"action":null,"previewUrl":null,"requestId":null,"shareId":"s1"})");
    // Positional initialisation follows the field order share id, action, request id, preview URL,
    // as the expected output shows.
    EXPECT_EQ(to_compact(commands::to_json(commands::OpenMivoRequest{"s1", "annotate", "r1", "data:image/png;base64,AA"})),
              R"({"action":"annotate","previewUrl":"data:image/png;base64,AA","requestId":"r1","shareId":"s1"})");
    EXPECT_EQ(to_compact(commands::to_json(commands::DiscardMivoRequest{.share_id = "s1", .request_id = "r2"})),
              R"({"requestId":"r2","shareId":"s1","viewerUrl":null})");
}

// Only exact ids pass the check.
TEST(CaptureLauncher, OnlyKnownCaptureLeafIdsPass) {
    for (const char* known : {"mivo.new_menu", "image.capture.full_screen", "video.capture.region", "meeting.capture",
                              "audio.capture", "recording.stop", "app.open", "import", "clipboard.create"})
        EXPECT_TRUE(commands::is_known_capture_leaf(known)) << known;
    // A changed case, a trailing space or newline, a bare prefix, the empty string and text with
    // quotes and punctuation are all refused.
    for (const char* unknown : {"", "Video.capture", "video.capture ", "video", "x');alert(1);//", "video.capture\n"})
        EXPECT_FALSE(commands::is_known_capture_leaf(unknown)) << unknown;
}

}  // namespace
