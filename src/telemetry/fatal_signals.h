// A process killed by a fatal signal (abort, a bad access) runs no panic hook; this leaves its
// line in panic.log and on standard error before the signal takes its default course.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace telemetry {

// Handles SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGTRAP (a fatal GLib error) on an
// alternate stack: appends "[" time "] v0.0.673 fatal signal " name to panic.log in `log_dir` (when there is one), leaves
// the signal, the time and the stack in "crash.pending" there, echoes "mivor fatal signal " name,
// then re-raises the signal with its default action, so the process ends with the signal's
// status. The report is made once per process however often the handler is entered (a handler
// installed later may call it again). Only async-signal-safe calls run in the handler (nothing
// can be sent from it); the paths are fixed here, and panic.log is cut back to its cap first.
void install_fatal_signal_log(const std::optional<std::filesystem::path>& log_dir);

// A fatal signal of an earlier run, left for the next start to report.
struct PendingCrash {
    std::string signal;  // "SIGABRT", …
    int64_t unix_seconds = 0;
    std::vector<std::string> stack;  // innermost first
};

// Reads and removes "crash.pending" in `log_dir`; none when there is no such file.
std::optional<PendingCrash> take_pending_crash(const std::filesystem::path& log_dir);

}  // namespace telemetry
