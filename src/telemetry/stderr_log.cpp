#include "telemetry/stderr_log.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app_context/app_context.h"
#include "base/fd.h"
#include "telemetry/format.h"
#include "telemetry/log_file.h"

namespace telemetry {
namespace {

int inherited_stderr = -1;  // written once, before any other thread exists

// What a held standard error waits in, and where it is to go.
struct Held {
    std::mutex mutex;
    base::Fd memory;
    std::filesystem::path dir;
};

Held& held() {
    // Never destroyed: the exit handlers below may run after static destructors.
    static auto* state = new Held;
    return *state;
}

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Copies what the held file has from `at` on to `to`; answers where it stopped.
off_t copy_held(int from, off_t at, int to) {
    char buffer[16384];
    while (true) {
        const ssize_t n = ::pread(from, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return at;
        write_all(to, std::string_view(buffer, static_cast<std::size_t>(n)));
        at += n;
    }
}

// Descriptor 2 becomes `to`, with what was held written there first; the held file goes.
void release_held_to(int to) {
    auto& state = held();
    std::fflush(stderr);
    const off_t copied = copy_held(state.memory.get(), 0, to);
    (void)::dup2(to, STDERR_FILENO);
    // A line another thread wrote between the copy and the swap.
    (void)copy_held(state.memory.get(), copied, to);
    state.memory = base::Fd();
}

}  // namespace

std::string stderr_banner(long pid, int64_t unix_seconds) {
    return std::string("--- mivor v") + app_context::kVersion + " pid=" + std::to_string(pid) +
           " t=" + std::to_string(unix_seconds) + " stderr-redirect ---";
}

namespace {

// Descriptor 2 becomes `fd`; the one the process started with is kept aside.
bool move_stderr_to(int fd) {
    // What C++ streams and stdio hold for the old descriptor goes there, not to the new one.
    std::fflush(stderr);
    const int kept = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (::dup2(fd, STDERR_FILENO) < 0) {
        if (kept >= 0) ::close(kept);
        return false;
    }
    inherited_stderr = kept;
    return true;
}

}  // namespace

bool redirect_stderr_to(const std::filesystem::path& dir) {
    base::Fd log(open_log_for_append((dir / "stderr.log").c_str()));
    if (!log || !move_stderr_to(log.get())) return false;
    const std::string line = stderr_banner(static_cast<long>(::getpid()), unix_seconds_now()) + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    return true;
}

bool hold_stderr_for(const std::filesystem::path& dir) {
    base::Fd memory(::memfd_create("mivor-stderr", MFD_CLOEXEC));
    if (!memory || !move_stderr_to(memory.get())) return false;
    auto& state = held();
    state.memory = std::move(memory);
    state.dir = dir;
    // A process that ends without knowing it is the running instance (a launch that handed its
    // arguments over) says what it held where it was started.
    std::atexit(give_up_held_stderr);
    std::at_quick_exit(give_up_held_stderr);
    return true;
}

bool keep_held_stderr() {
    auto& state = held();
    std::lock_guard lock(state.mutex);
    if (!state.memory) return false;
    base::Fd log(open_log_for_append((state.dir / "stderr.log").c_str()));
    if (!log) return false;
    write_all(log.get(), stderr_banner(static_cast<long>(::getpid()), unix_seconds_now()) + "\n");
    release_held_to(log.get());
    return true;
}

void give_up_held_stderr() {
    auto& state = held();
    std::lock_guard lock(state.mutex);
    if (!state.memory) return;
    const int to = inherited_stderr >= 0 ? inherited_stderr : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (to < 0) return;
    release_held_to(to);
    if (to != inherited_stderr) ::close(to);
}

void echo_to_inherited_stderr(std::string_view text) {
    if (inherited_stderr >= 0) write_all(inherited_stderr, text);
}

}  // namespace telemetry
