// The check every group of command rows gets: its rows, in reading order, with their names,
// modes, answers and arguments, each one also what the command table selects by that name.
// Header-only, for tests linked with GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "dispatch/table.h"

namespace testing_dispatch {

struct ExpectedRow {
    const char* name;
    dispatch::Mode mode;
    dispatch::AnswerKind answer;
    std::vector<dispatch::ArgSpec> args;
};

inline void expect_rows(std::span<const dispatch::Row> rows, std::span<const ExpectedRow> expected) {
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].mode, expected[i].mode);
        EXPECT_EQ(rows[i].answer, expected[i].answer);
        EXPECT_EQ(rows[i].args, expected[i].args);
        const dispatch::Row* in_table = dispatch::select(expected[i].name);
        ASSERT_NE(in_table, nullptr);
        EXPECT_EQ(in_table->mode, expected[i].mode);
    }
}

}  // namespace testing_dispatch
