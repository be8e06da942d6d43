// record-fuzz [COUNT [SEED]]: runs COUNT mutated inputs (10^6 by default) from SEED through every
// reader of untrusted records and prints what it found. Build it with MIVOR_SANITIZE=ON so that
// memory errors and undefined behaviour stop it too. Exit status 1 when something was found.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "support/record_fuzz.h"

int main(int argc, char** argv) {
    const uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const auto began = std::chrono::steady_clock::now();
    const auto report = testing_fuzz::run_fuzz(seed, count);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("inputs %llu (seed %llu): %llu valid JSON, %llu read as a record, %zu findings, %.1f s\n",
                (unsigned long long)report.inputs, (unsigned long long)seed, (unsigned long long)report.parsed,
                (unsigned long long)report.records, report.findings.size(), seconds);
    for (const auto& finding : report.findings)
        std::printf("finding: %s\n  input: %s\n", finding.problem.c_str(), testing_fuzz::printable(finding.input).c_str());
    return report.findings.empty() ? 0 : 1;
}
