// A short run of the argument fuzzer in the normal suite; tests/programs/argument-fuzz runs the long
// one under the sanitizers.
#include <gtest/gtest.h>

#include <optional>

#include "base/json/parse.h"
#include "support/argument_fuzz.h"

namespace {

TEST(ArgumentFuzz, TwentyThousandMutatedPayloadsFindNothing) {
    const auto report = testing_fuzz::run_argument_fuzz(/*seed=*/11, /*count=*/20'000);
    EXPECT_EQ(report.inputs, 20'000u);
    // The mutations keep enough structure that rows still read many of them.
    EXPECT_GT(report.parsed, 2'000u);
    EXPECT_GT(report.accepted, 1'000u);
    for (const auto& finding : report.findings) ADD_FAILURE() << finding.problem << "\n  input: " << finding.input;
}

TEST(ArgumentFuzz, EverySeedPayloadReadsWithoutFindings) {
    uint64_t accepted = 0;
    const auto corpus = testing_fuzz::argument_corpus();
    for (const auto& document : corpus) {
        auto payload = base::json::parse(document);
        ASSERT_TRUE(payload) << document;
        EXPECT_TRUE(testing_fuzz::check_command_arguments(*payload, accepted).empty()) << document;
    }
    EXPECT_GE(accepted, corpus.size() - 4);  // each row's seed payload is read by that row at least
}

// The oracle, independent of the readers: the lenient conversions a JSON library would allow are
// seen as wrong, so a reader that let one through would be reported.
TEST(ArgumentFuzz, TheOracleAdmitsOnlyStrictValues) {
    using dispatch::Kind;
    struct Case {
        Kind kind;
        const char* value;  // "" = absent
        bool admitted;
    };
    const Case cases[] = {
        {Kind::U64, "-1", false},          {Kind::U64, "1.5", false},       {Kind::U64, "18446744073709551615", true},
        {Kind::U64, "18446744073709551616", false},                          {Kind::U32, "4294967296", false},
        {Kind::U32, "4294967295", true},   {Kind::I32, "-2147483648", true}, {Kind::I32, "2147483648", false},
        {Kind::I32, "\"1\"", false},       {Kind::Bool, "1", false},         {Kind::Bool, "false", true},
        {Kind::Bytes, "[0,255]", true},    {Kind::Bytes, "[256]", false},   {Kind::Bytes, "[1.0]", false},
        {Kind::Text, "", false},           {Kind::OptText, "", true},       {Kind::OptText, "null", true},
        {Kind::Text, "null", false},       {Kind::F64List, "[1,2.5]", true}, {Kind::F64List, "[\"1\"]", false},
        {Kind::TextMap, "{\"a\":1}", false}, {Kind::TextMap, "{\"a\":\"b\"}", true},
    };
    for (const auto& c : cases) {
        std::optional<base::json::Value> value;
        if (*c.value) value = *base::json::parse(c.value);
        EXPECT_EQ(testing_fuzz::kind_admits(c.kind, value ? &*value : nullptr), c.admitted)
            << int(c.kind) << " " << c.value;
    }
}

}  // namespace
