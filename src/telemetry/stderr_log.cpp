#include "telemetry/stderr_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "app_context/app_context.h"
#include "base/fd.h"
#include "telemetry/format.h"
#include "telemetry/log_file.h"

namespace telemetry {

std::string stderr_banner(long pid, int64_t unix_seconds) {
    return std::string("--- mivor v") + app_context::kVersion + " pid=" + std::to_string(pid) +
           " t=" + std::to_string(unix_seconds) + " stderr-redirect ---";
}

bool redirect_stderr_to(const std::filesystem::path& dir) {
    base::Fd log(open_log_for_append((dir / "stderr.log").c_str()));
    if (!log) return false;
    // What C++ streams and stdio hold for the old descriptor goes there, not into the log.
    std::fflush(stderr);
    if (::dup2(log.get(), STDERR_FILENO) < 0) return false;
    const std::string line = stderr_banner(static_cast<long>(::getpid()), unix_seconds_now()) + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    return true;
}

}  // namespace telemetry
