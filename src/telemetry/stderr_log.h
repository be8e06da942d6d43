// Standard error of the whole process into stderr.log in the log directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace telemetry {

// "--- mivor v0.0.673 pid=<pid> t=<unix seconds> stderr-redirect ---"
std::string stderr_banner(long pid, int64_t unix_seconds);

// Opens stderr.log in `dir` for appending (private, see log_file.h: it holds deep links and
// error texts),
// puts it on descriptor 2 and writes the banner line. Any failure leaves standard error as it
// was and says nothing; answers whether the redirect happened.
bool redirect_stderr_to(const std::filesystem::path& dir);

}  // namespace telemetry
