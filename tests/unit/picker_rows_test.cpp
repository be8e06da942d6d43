// The pickers' rows of the command table: names, modes, answers and arguments in reading order;
// the window commands need the shell's own windows.
#include <gtest/gtest.h>

#include "dispatch/row_groups.h"
#include "dispatch/table.h"
#include "support/dispatch_fixture.h"
#include "support/row_expectations.h"

namespace {

using dispatch::AnswerKind;
using dispatch::Kind;
using dispatch::Mode;

// expect_rows checks the rows that picker_rows() returns against this table of names, modes,
// answer kinds and typed arguments, in this order. Adding, removing or reordering a row in the
// command table means editing this list to match.
TEST(PickerRows, NamesModesAnswersAndArgumentsInReadingOrder) {
    // import_picked_file and show_window_picker are the only Blocking rows here, so the
    // join_context loop below expects exactly those two rows to name a context.
    const testing_dispatch::ExpectedRow expected[] = {
        {"pick_import_file", Mode::Deferred, AnswerKind::Json, {{"app", Kind::App}}},
        {"import_picked_file", Mode::Blocking, AnswerKind::Json, {{"path", Kind::Text}}},
        {"pick_replacement_file",
         Mode::Deferred,
         AnswerKind::Json,
         {{"app", Kind::App}, {"title", Kind::OptText}, {"extensions", Kind::TextList}}},
        {"pick_image_file", Mode::Deferred, AnswerKind::Json, {{"app", Kind::App}, {"title", Kind::OptText}}},
        {"begin_region_selection",
         Mode::MainThread,
         AnswerKind::Null,
         {{"app", Kind::App}, {"displayId", Kind::OptU32}, {"confirmBeforeSelect", Kind::OptBool}}},
        {"begin_monitor_selection",
         Mode::MainThread,
         AnswerKind::Null,
         {{"app", Kind::App}, {"purpose", Kind::Text}, {"confirmBeforeSelect", Kind::OptBool}}},
        {"close_region_selection", Mode::MainThread, AnswerKind::Null, {{"app", Kind::App}}},
        {"close_monitor_selection", Mode::MainThread, AnswerKind::Null, {{"app", Kind::App}}},
        // The window step on the main thread while the blocking job warms the capture targets.
        {"show_window_picker",
         Mode::Blocking,
         AnswerKind::Null,
         {{"app", Kind::App}, {"requestId", Kind::Text}, {"purpose", Kind::OptText}}},
        {"close_window_picker", Mode::Sync, AnswerKind::Null, {{"app", Kind::App}}},
    };
    // picker_rows() is called once, so the join_context loop checks the same rows that expect_rows
    // compared.
    const auto rows = dispatch::picker_rows();
    testing_dispatch::expect_rows(rows, expected);
    // A blocking row names the context its job joins; no other row does.
    for (const auto& row : rows) EXPECT_EQ(row.mode == Mode::Blocking, !row.join_context.empty()) << row.name;
}

// Each row is prepared against a bare TestHost. Preparing must succeed because the arguments are
// valid; the missing shell only shows once the body runs.
TEST(PickerRows, AHostWithoutTheShellHasNoWindowsToOpenOrClose) {
    testing_dispatch::TestHost host;
    // Only the required text arguments are given, plus a display and confirmation flag for region
    // selection; no app argument is passed in these calls.
    const std::pair<const char*, base::json::Object> calls[] = {
        {"begin_region_selection", {{"displayId", 1}, {"confirmBeforeSelect", true}}},
        {"begin_monitor_selection", {{"purpose", "rec"}}},
        {"close_region_selection", {}},
        {"close_monitor_selection", {}},
        {"show_window_picker", {{"requestId", "req-1"}}},
        {"close_window_picker", {}},
    };
    for (const auto& [name, args] : calls) {
        SCOPED_TRACE(name);
        // Each call gets its own Answered, so nothing answered for one row carries into the next.
        auto call = testing_dispatch::invocation(name, args, std::make_shared<testing_dispatch::Answered>());
        auto body = dispatch::select(name)->prepare({call, host});
        // A failure here means the arguments were refused, and error() names why.
        ASSERT_TRUE(body.has_value()) << body.error();
        auto answer = (*body)();
        // The answer is a variant; the shell's ErrorAnswer alternative must be the one held, and
        // it must carry the fixed no-shell message.
        auto* error = std::get_if<platform::shell::ErrorAnswer>(&answer);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->message, "no application shell is bound in this program");
    }
}

}  // namespace
