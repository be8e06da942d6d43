// The main window's rows of the command table: names, modes, answers and arguments in order.
#include <gtest/gtest.h>

#include "dispatch/row_groups.h"
#include "dispatch/table.h"
#include "support/dispatch_fixture.h"

namespace {

using dispatch::AnswerKind;
using dispatch::Kind;
using dispatch::Mode;

TEST(MainWindowRows, VisibilityCommandsRunOnTheMainThreadAndAnswerJson) {
    struct Expected {
        const char* name;
        std::vector<dispatch::ArgSpec> args;
    };
    const Expected expected[] = {
        {"is_main_window_visible_for_recording", {{"app", Kind::App}}},
        {"prepare_main_window_for_recording", {{"app", Kind::App}}},
        {"set_main_window_visible", {{"app", Kind::App}, {"visible", Kind::Bool}}},
    };
    const auto rows = dispatch::mainwin_rows();
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].mode, Mode::MainThread);
        EXPECT_EQ(rows[i].answer, AnswerKind::Json);
        EXPECT_EQ(rows[i].args, expected[i].args);
        const dispatch::Row* in_table = dispatch::select(expected[i].name);
        ASSERT_NE(in_table, nullptr);
        EXPECT_EQ(in_table->mode, Mode::MainThread);
    }
}

TEST(MainWindowRows, PermissionCommandsRunOnTheBlockingPool) {
    struct Expected {
        const char* name;
        AnswerKind answer;
        std::vector<dispatch::ArgSpec> args;
    };
    const Expected expected[] = {
        {"check_permissions", AnswerKind::Json, {}},
        {"request_screen_recording_permission", AnswerKind::Json, {}},
        {"request_camera_permission", AnswerKind::Json, {}},
        {"request_microphone_permission", AnswerKind::Json, {}},
        {"open_privacy_settings", AnswerKind::Null, {{"pane", Kind::Text}}},
    };
    const auto rows = dispatch::permission_rows();
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].mode, Mode::Blocking);
        EXPECT_FALSE(rows[i].join_context.empty());
        EXPECT_EQ(rows[i].answer, expected[i].answer);
        EXPECT_EQ(rows[i].args, expected[i].args);
        EXPECT_NE(dispatch::select(expected[i].name), nullptr);
    }
}

TEST(MainWindowRows, AHostWithoutTheShellHasNoWindowToShow) {
    testing_dispatch::TestHost host;
    auto call = testing_dispatch::invocation("set_main_window_visible", base::json::Object{{"visible", true}},
                                             std::make_shared<testing_dispatch::Answered>());
    auto body = dispatch::select("set_main_window_visible")->prepare({call, host});
    ASSERT_TRUE(body.has_value()) << body.error();
    auto answer = (*body)();
    auto* error = std::get_if<platform::shell::ErrorAnswer>(&answer);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, "no application shell is bound in this program");
}

}  // namespace
