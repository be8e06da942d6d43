// A short run of the record fuzzer in the normal suite; tests/programs/record-fuzz runs the long
// one under the sanitizers.
#include <gtest/gtest.h>

#include "support/record_fuzz.h"

namespace {

TEST(RecordFuzz, TenThousandMutatedInputsFindNothing) {
    const auto report = testing_fuzz::run_fuzz(/*seed=*/7, /*count=*/10'000);
    EXPECT_EQ(report.inputs, 10'000u);
    // The mutations keep enough structure to reach past the parser into the typed readers.
    EXPECT_GT(report.parsed, 500u);
    EXPECT_GT(report.records, 50u);
    for (const auto& finding : report.findings) ADD_FAILURE() << finding.problem << "\n  input: " << finding.input;
}

TEST(RecordFuzz, TheSameSeedGivesTheSameInputs) {
    testing_fuzz::Mutator a(3), b(3), c(4);
    bool differs = false;
    for (int i = 0; i < 100; ++i) {
        const auto next = a.next();
        EXPECT_EQ(next, b.next());
        differs |= next != c.next();
    }
    EXPECT_TRUE(differs);
}

}  // namespace
