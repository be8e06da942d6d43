// Opening a log file (stderr.log, panic.log) for appending. The log directory may hold a file or a
// link someone else put there: the file is never reached through a link, must be a regular file
// owned by this user, and is made private (0600) whether it was just created or already existed.
#pragma once

namespace telemetry {

// The descriptor for appending to the log file at `path`, or -1 (errno says why). Only
// async-signal-safe calls: the fatal-signal handler uses it too.
int open_log_for_append(const char* path) noexcept;

}  // namespace telemetry
