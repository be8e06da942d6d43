// A process killed by a fatal signal (abort, a bad access) runs no panic hook; this leaves its
// line in panic.log and on standard error before the signal takes its default course.
#pragma once

#include <filesystem>
#include <optional>

namespace telemetry {

// Handles SIGABRT, SIGSEGV, SIGBUS, SIGILL and SIGFPE on an alternate stack: appends
// "[" time "] v0.0.673 fatal signal " name to panic.log in `log_dir` (when there is one), echoes
// "mivor fatal signal " name, then re-raises the signal with its default action. Only
// async-signal-safe calls run in the handler; the path is fixed here.
void install_fatal_signal_log(const std::optional<std::filesystem::path>& log_dir);

}  // namespace telemetry
