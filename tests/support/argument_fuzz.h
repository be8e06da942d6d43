// Mutation fuzzing of the command table's argument readers: every row reads every mutated
// payload, as a page could send it. A reader that throws, or a row that takes an argument its
// kind forbids (1.5 or -1 as a u64, "1" as a number, 1 as a bool, 256 in bytes), is a finding.
// Bodies never run: a row's prepared body is dropped unrun.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json/value.h"
#include "dispatch/args.h"
#include "support/record_fuzz.h"

namespace testing_fuzz {

// Valid payloads for every row, made from its argument list; the mutations start from these.
std::vector<std::string> argument_corpus();

// Whether a row that read its arguments could rightly have taken `value` (null when absent) for an
// argument of this kind: the fuzzer's oracle, independent of the readers.
bool kind_admits(dispatch::Kind kind, const base::json::Value* value);

// Runs one payload through every row's readers; the problems found, empty when all behaved.
// `accepted` counts the rows that read it.
std::vector<std::string> check_command_arguments(const base::json::Value& payload, uint64_t& accepted);

struct ArgumentFuzzReport {
    uint64_t inputs = 0;
    uint64_t parsed = 0;    // inputs that were valid JSON
    uint64_t accepted = 0;  // (input, row) pairs whose arguments all read
    std::vector<Finding> findings;
};

ArgumentFuzzReport run_argument_fuzz(uint64_t seed, uint64_t count, size_t max_findings = 20);

}  // namespace testing_fuzz
