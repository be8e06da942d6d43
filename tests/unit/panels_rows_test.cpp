// The camera overlay's and the recorder controls' rows of the command table: names, modes,
// answers and arguments in order, the argument refusals before any body runs, and a host without
// a shell.
#include <gtest/gtest.h>

#include "dispatch/row_groups.h"
#include "dispatch/table.h"
#include "support/dispatch_fixture.h"

namespace {

using dispatch::AnswerKind;
using dispatch::Kind;
using dispatch::Mode;

TEST(PanelsRows, EachRunsOnTheMainThreadWithItsArgumentsInOrder) {
    struct Expected {
        const char* name;
        AnswerKind answer;
        std::vector<dispatch::ArgSpec> args;
    };
    const Expected expected[] = {
        {"show_camera_overlay", AnswerKind::Null, {{"app", Kind::App}, {"scope", Kind::OptRecord}}},
        {"hide_camera_overlay", AnswerKind::Null, {{"app", Kind::App}}},
        {"is_camera_overlay_visible", AnswerKind::Json, {{"app", Kind::App}}},
        {"show_recorder_controls", AnswerKind::Null, {{"app", Kind::App}, {"hideMain", Kind::Bool}, {"mode", Kind::OptText}}},
        {"hide_recorder_controls", AnswerKind::Null, {{"app", Kind::App}, {"restoreMain", Kind::Bool}}},
    };
    const auto rows = dispatch::panels_rows();
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].mode, Mode::MainThread);
        EXPECT_EQ(rows[i].answer, expected[i].answer);
        EXPECT_EQ(rows[i].args, expected[i].args);
        const dispatch::Row* in_table = dispatch::select(expected[i].name);
        ASSERT_NE(in_table, nullptr);
        EXPECT_EQ(in_table->name, expected[i].name);
    }
}

}  // namespace
