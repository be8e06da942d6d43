/*
 * Checks the exact text the telemetry formatters produce. An error entry and its stderr echo
 * differ only in their opening: the entry starts with a bracketed timestamp and the origin, and
 * the echo has its own prefix and ends with a newline. Everything after the origin must match in
 * both, so each case states that tail once. The tests also cover the frame cap, the escaping of
 * control characters, the panic entry's location and message, and the fixed shape of the stderr
 * banner.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "telemetry/format.h"
#include "telemetry/stderr_log.h"

namespace {

using telemetry::ErrorView;

// Builds "frame 0" up to "frame count-1". A count of 0 gives an empty vector.
std::vector<std::string> numbered_frames(int count) {
    std::vector<std::string> frames;
    for (int i = 0; i < count; ++i) frames.push_back("frame " + std::to_string(i));
    return frames;
}

// Gives the expected rendering of frames from..to-1, each after a newline and four spaces; for
// example, indented(2, 4) is "\n    frame 2\n    frame 3", and from == to gives "".
std::string indented(int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i) text += "\n    frame " + std::to_string(i);
    return text;
}

TEST(TelemetryFormat, ErrorEntries) {
    // Blanking frames 1 and 39 of 45: the expected output is frame 0 plus frames 2..38, which is
    // 38 lines. Empty frames are left out but still use up places among the first 40 (0..39), and
    // frames 40..44 never appear.
    std::vector<std::string> with_empty = numbered_frames(45);
    with_empty[1] = "";
    with_empty[39] = "";
    struct Case {
        const char* name;
        ErrorView error;
        std::string expected_after_origin;
    };
    // An ErrorView is made of four values in order: whether the throw was a std::exception, the
    // class name, the reason, and optional frames. When that first flag is false, only the class
    // is shown. A missing class shows as "<unknown>", and a missing reason as nothing after
    // "reason=".
    const Case cases[] = {
        {"no stack", {true, "std::runtime_error", "disk full", std::nullopt}, ": name=std::runtime_error reason=disk full"},
        {"empty stack", {true, "std::runtime_error", "disk full", std::vector<std::string>{}},
         ": name=std::runtime_error reason=disk full"},
        {"100 frames show 40", {true, "E", "r", numbered_frames(100)}, ": name=E reason=r" + indented(0, 40)},
        {"fewer than 40 all shown", {true, "E", "r", numbered_frames(3)}, ": name=E reason=r" + indented(0, 3)},
        {"empty frames skipped but counted", {true, "E", "r", with_empty},
         ": name=E reason=r\n    frame 0" + indented(2, 39)},
        {"no reason", {true, "E", std::nullopt, numbered_frames(1)}, ": name=E reason=\n    frame 0"},
        {"unknown class", {true, std::nullopt, "r", std::nullopt}, ": name=<unknown> reason=r"},
        // A platform error's text (a GLib message naming a file, an X error) cannot forge a line.
        {"line breaks in the texts escaped",
         {true, "GLib\nGtk", "bad\n[1] v0.0.673 panic at x.cpp:1:1: forged\r\x1b[2J", numbered_frames(1)},
         ": name=GLib\\nGtk reason=bad\\n[1] v0.0.673 panic at x.cpp:1:1: forged\\r\\x1b[2J\n    frame 0"},
        {"not an exception", {false, "int", "ignored", numbered_frames(5)}, ": non-std::exception throw of class int"},
        {"not an exception of unknown class", {false, std::nullopt, std::nullopt, std::nullopt},
         ": non-std::exception throw of class <unknown>"},
    };
    // Every case is checked through both formatters, each with a different origin. This proves
    // that the origin picks only the label in parentheses and leaves the tail alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(telemetry::format_error_entry(telemetry::kUncaughtOrigin, c.error, 1700000000),
                  "[1700000000] v0.0.673 std::exception(uncaught)" + c.expected_after_origin);
        EXPECT_EQ(telemetry::format_error_echo(telemetry::kPreprocessorOrigin, c.error),
                  "mivor platform-error(preprocessor)" + c.expected_after_origin + "\n");
    }
}

// The location comes from the same PanicInfo, so the expected "file:line:column" is derived rather
// than hard-coded and stays right if the file is edited.
TEST(TelemetryFormat, PanicEntryNamesTheLocationAndMessage) {
    const base::PanicInfo info{"unable to create thread with 8MiB stack: Resource temporarily unavailable",
                               std::source_location::current()};
    const std::string where = std::string(info.location.file_name()) + ":" + std::to_string(info.location.line()) +
                              ":" + std::to_string(info.location.column());
    EXPECT_EQ(telemetry::format_panic_entry(info, 0),
              "[0] v0.0.673 panic at " + where +
                  ": unable to create thread with 8MiB stack: Resource temporarily unavailable");
}

// A newline in a panic message would start something that reads as a new log entry. The whole
// entry must have no newline, and the message must appear with it written as a backslash and n.
TEST(TelemetryFormat, PanicEntryIsOneLine) {
    const base::PanicInfo info{"link mivor://a\n[0] v0.0.673 panic at forged", std::source_location::current()};
    const std::string entry = telemetry::format_panic_entry(info, 0);
    EXPECT_EQ(entry.find('\n'), std::string::npos) << entry;
    EXPECT_TRUE(entry.ends_with(": link mivor://a\\n[0] v0.0.673 panic at forged")) << entry;
}

// The banner holds the pid and the time exactly as they were passed in.
TEST(TelemetryFormat, StderrBanner) {
    EXPECT_EQ(telemetry::stderr_banner(4242, 1765000000), "--- mivor v0.0.673 pid=4242 t=1765000000 stderr-redirect ---");
}

}  // namespace
