/*
 * Tests proofshot's command-line parsing and how it names the default artifact folder. One test
 * runs a table of argument vectors through parse_args. Each row gives either the folder expected
 * or the exact usage error. A second test pins the wall clock with a fixed Clock subclass, so
 * default_artifact_dir's folder name can be compared exactly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "proofshot/args.h"

namespace {

using proofshot::parse_args;

// One row of the parse table: the words given to parse_args, the folder they should yield, or,
// when error is non-empty, the exact failure message.
struct ArgsCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> folder;  // none: the default folder
    const char* error;                  // the exit-2 line when not empty
};

// The rows show several rules. The word after --artifacts-dir is taken verbatim, even when it
// looks like an option or is empty. A later --artifacts-dir overrides an earlier one. The joined =
// form and bare words are rejected. Scanning goes left to right and reports the first bad word it
// meets.
const ArgsCase kArgsCases[] = {
    {"no argument", {}, std::nullopt, ""},
    {"one folder", {"--artifacts-dir", "out"}, "out", ""},
    {"last one wins", {"--artifacts-dir", "a", "--artifacts-dir", "b"}, "b", ""},
    {"value that looks like an option", {"--artifacts-dir", "--artifacts-dir"}, "--artifacts-dir", ""},
    {"value beginning with a dash", {"--artifacts-dir", "-h"}, "-h", ""},
    {"empty value", {"--artifacts-dir", ""}, "", ""},
    {"trailing option", {"--artifacts-dir"}, std::nullopt, "--artifacts-dir requires a path"},
    {"trailing option after a folder", {"--artifacts-dir", "a", "--artifacts-dir"}, std::nullopt,
     "--artifacts-dir requires a path"},
    {"joined with equals", {"--artifacts-dir=x"}, std::nullopt, "unknown argument: --artifacts-dir=x"},
    {"help flag", {"-h"}, std::nullopt, "unknown argument: -h"},
    {"positional", {"out"}, std::nullopt, "unknown argument: out"},
    {"stops at the first bad one", {"--artifacts-dir", "a", "--verbose", "--artifacts-dir"}, std::nullopt,
     "unknown argument: --verbose"},
    {"bad bytes shown lossily", {"\xff"}, std::nullopt, "unknown argument: \xEF\xBF\xBD"},
};

TEST(ProofshotArgs, Table) {
    for (const auto& c : kArgsCases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_args(c.args);
        // A non-empty error text marks a row that must fail; the result then carries the message
        // instead of a folder.
        if (*c.error) {
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(parsed.error(), c.error);
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        // The successful result holds an optional folder: empty means no --artifacts-dir was
        // given, so the default applies.
        ASSERT_EQ(parsed->has_value(), c.folder.has_value());
        if (c.folder) {
            EXPECT_EQ(parsed->value().string(), *c.folder);
        }
    }
}

// Clock whose wall time is fixed at construction and whose monotonic time is always the epoch, so
// default_artifact_dir sees a known instant.
class FixedClock : public base::Clock {
public:
    explicit FixedClock(std::chrono::system_clock::time_point wall) : wall_(wall) {}
    std::chrono::system_clock::time_point wall() const override { return wall_; }
    std::chrono::steady_clock::time_point monotonic() const override { return {}; }

private:
    std::chrono::system_clock::time_point wall_;
};

TEST(ProofshotArgs, DefaultFolderIsNamedAfterTheUnixMilliseconds) {
    const FixedClock now(std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123)));
    EXPECT_EQ(proofshot::default_artifact_dir(now).string(),
              "apps/desktop/e2e/capture-artifacts/native-1700000000123");
    // The name uses whole Unix milliseconds: 1,700,000,000,123 ms gives native-1700000000123, and
    // a time 5 s before the epoch comes out as native-0 rather than a negative number.
    const FixedClock before_epoch(std::chrono::system_clock::time_point(std::chrono::seconds(-5)));
    EXPECT_EQ(proofshot::default_artifact_dir(before_epoch).string(), "apps/desktop/e2e/capture-artifacts/native-0");
}

}  // namespace
