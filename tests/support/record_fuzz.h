// A deterministic mutation fuzzer for the readers of untrusted records: the strict JSON parser,
// the typed readers of the front end's arguments (capture scope, audio options), the breadcrumbs
// and the unrecoverable notice read back from disk, and the text parsers of the app context.
//
// Inputs are valid documents mutated from a seed: bit flips, inserted and deleted bytes, splices
// of two documents, deep nesting, huge numbers, NUL bytes, invalid UTF-8 and bad escapes. Every
// input goes through every reader; a reader that throws, or a record that does not read back as
// itself after writing, is a finding. Crashes and undefined behaviour are left to the sanitizers
// of the build (MIVOR_SANITIZE).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace testing_fuzz {

// The mutated inputs of one seed, in order: the same seed gives the same inputs.
class Mutator {
public:
    explicit Mutator(uint64_t seed);
    // Mutates these documents instead of the records' own.
    Mutator(uint64_t seed, std::vector<std::string> corpus);
    std::string next();

private:
    uint64_t below(uint64_t n) { return n == 0 ? 0 : random_() % n; }
    const std::string& any_document() { return corpus_[below(corpus_.size())]; }
    void mutate_once(std::string& text);

    std::mt19937_64 random_;
    std::vector<std::string> corpus_;
};

struct Finding {
    std::string input;
    std::string problem;
};

struct InputOutcome {
    bool parsed = false;  // valid JSON
    bool record = false;  // one of the typed readers took it
    std::vector<std::string> problems;  // empty when every reader behaved
};

// Runs one input through every reader.
InputOutcome check_input(std::string_view input);

struct FuzzReport {
    uint64_t inputs = 0;
    uint64_t parsed = 0;  // inputs that were valid JSON
    uint64_t records = 0;  // inputs that one of the typed readers took
    std::vector<Finding> findings;  // at most `max_findings` kept
};

// The input as a report shows it: bytes outside printable ASCII as \xNN, cut after 300 bytes.
std::string printable(const std::string& input);

FuzzReport run_fuzz(uint64_t seed, uint64_t count, size_t max_findings = 20);

}  // namespace testing_fuzz
