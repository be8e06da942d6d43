#include "telemetry/stderr_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app_context/app_context.h"
#include "base/fd.h"
#include "telemetry/format.h"
#include "telemetry/log_file.h"

namespace telemetry {
namespace {

int inherited_stderr = -1;  // written once, before any other thread exists

}  // namespace

std::string stderr_banner(long pid, int64_t unix_seconds) {
    return std::string("--- mivor v") + app_context::kVersion + " pid=" + std::to_string(pid) +
           " t=" + std::to_string(unix_seconds) + " stderr-redirect ---";
}

bool redirect_stderr_to(const std::filesystem::path& dir) {
    base::Fd log(open_log_for_append((dir / "stderr.log").c_str()));
    if (!log) return false;
    // What C++ streams and stdio hold for the old descriptor goes there, not into the log.
    std::fflush(stderr);
    const int kept = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (::dup2(log.get(), STDERR_FILENO) < 0) {
        if (kept >= 0) ::close(kept);
        return false;
    }
    inherited_stderr = kept;
    const std::string line = stderr_banner(static_cast<long>(::getpid()), unix_seconds_now()) + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    return true;
}

void echo_to_inherited_stderr(std::string_view text) {
    if (inherited_stderr < 0) return;
    while (!text.empty()) {
        const ssize_t n = ::write(inherited_stderr, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace telemetry
