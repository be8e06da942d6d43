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
        EXPECT_EQ(dispatch::select(expected[i].name), &dispatch::rows()[dispatch::rows().size() - rows.size() + i]);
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
