#include "telemetry/fatal_signals.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <ctime>
#include <sstream>

#include "app_context/app_context.h"
#include "base/files.h"
#include "base/log_text.h"
#include "telemetry/log_file.h"
#include "telemetry/panic_log.h"

namespace telemetry {
namespace {

// SIGTRAP is how a fatal GLib error (g_error, which the web engine also calls) ends a process.
constexpr std::array kSignals{SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

// Fixed at installation: the handler allocates nothing and reads no environment.
char panic_log_path[4096] = {};
char pending_path[4096] = {};
constexpr int kPendingFrames = 64;
// Far more than the signal, the time and kPendingFrames frames.
constexpr uint64_t kPendingCrashCap = 256 * 1024;
// Set by the first fatal signal: whatever calls the handler again writes nothing more.
std::atomic<bool> reported{false};
static_assert(std::atomic<bool>::is_always_lock_free);

bool set_path(char (&slot)[4096], const std::filesystem::path& path) {
    const std::string text = path.string();
    slot[0] = '\0';
    if (text.size() >= sizeof slot) return false;
    std::memcpy(slot, text.c_str(), text.size() + 1);
    return true;
}

const char* signal_name(int signal) {
    switch (signal) {
        case SIGABRT: return "SIGABRT";
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGTRAP: return "SIGTRAP";
        default: return "signal";
    }
}

// A small fixed buffer filled with async-signal-safe steps only.
struct Line {
    char text[256] = {};
    std::size_t size = 0;
    void add(const char* s) {
        while (*s && size + 1 < sizeof text) text[size++] = *s++;
    }
    void add_number(long long value) {
        char digits[24];
        int n = 0;
        if (value <= 0) digits[n++] = '0';
        while (value > 0) {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        while (n > 0 && size + 1 < sizeof text) text[size++] = digits[--n];
    }
};

// "SIGABRT\n" time "\n", then one frame a line.
void leave_pending(const char* name, long long now) {
    if (!pending_path[0]) return;
    const int fd = ::open(pending_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return;
    Line head;
    head.add(name);
    head.add("\n");
    head.add_number(now);
    head.add("\n");
    (void)!::write(fd, head.text, head.size);
    void* frames[kPendingFrames];
    const int count = ::backtrace(frames, kPendingFrames);
    // The first frame is this handler's own.
    if (count > 1) ::backtrace_symbols_fd(frames + 1, count - 1, fd);
    ::close(fd);
}

void report(const char* name) {
    leave_pending(name, static_cast<long long>(::time(nullptr)));
    if (panic_log_path[0]) {
        Line line;
        line.add("[");
        line.add_number(static_cast<long long>(::time(nullptr)));
        line.add("] v");
        line.add(app_context::kVersion);
        line.add(" fatal signal ");
        line.add(name);
        line.add("\n");
        const int fd = open_log_for_append(panic_log_path);
        if (fd >= 0) {
            (void)!::write(fd, line.text, line.size);
            ::close(fd);
        }
    }
    Line echo;
    echo.add("mivor fatal signal ");
    echo.add(name);
    echo.add("\n");
    (void)!::write(STDERR_FILENO, echo.text, echo.size);
}

// Ends the process by `signal`'s default action. SA_RESETHAND is not enough: a handler installed
// after ours (the JavaScript engine's) calls this one as a plain function for signals it does not
// own, so the kernel's action is still that handler's and the signal is blocked while it runs. The
// action is therefore set back to the default here, and the signal raised and unblocked.
[[noreturn]] void die_by(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::raise(signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    // Not reached for the signals handled here; should a stray mask still hold it, end the same
    // way the shell would report it.
    ::_exit(128 + signal);
}

void on_fatal_signal(int signal) {
    if (!reported.exchange(true)) report(signal_name(signal));
    die_by(signal);
}

}  // namespace

void install_fatal_signal_log(const std::optional<std::filesystem::path>& log_dir) {
    panic_log_path[0] = '\0';
    pending_path[0] = '\0';
    if (log_dir) {
        // The handler appends without trimming; a run that crashes at every start still keeps the cap.
        cap_panic_log_in(*log_dir);
        set_path(panic_log_path, *log_dir / "panic.log");
        set_path(pending_path, *log_dir / "crash.pending");
    }
    // The first backtrace loads the unwinder, which a signal handler must not be the one to do.
    void* warm[1];
    (void)::backtrace(warm, 1);
    static std::array<char, 64 * 1024> alternate_stack;
    stack_t stack{};
    stack.ss_sp = alternate_stack.data();
    stack.ss_size = alternate_stack.size();
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

std::optional<PendingCrash> take_pending_crash(const std::filesystem::path& log_dir) {
    const auto path = log_dir / "crash.pending";
    // Not blocking and bounded: a FIFO or a link to an endless device at the name must not hold
    // or flood the start. Whatever it is, it goes.
    auto text = base::read_regular_file(path, kPendingCrashCap);
    if (!text) {
        if (text.error() == base::os_error(ENOENT)) return std::nullopt;
        base::log_line("[crash] setting aside ", path.string(), ": ", text.error());
        (void)base::remove_file_if_exists(path);
        return std::nullopt;
    }
    std::istringstream in(*text);
    PendingCrash crash;
    std::string time;
    std::getline(in, crash.signal);
    std::getline(in, time);
    crash.unix_seconds = std::strtoll(time.c_str(), nullptr, 10);
    for (std::string frame; std::getline(in, frame);)
        if (!frame.empty()) crash.stack.push_back(frame);
    (void)base::remove_file_if_exists(path);
    if (crash.signal.empty()) return std::nullopt;
    return crash;
}

}  // namespace telemetry
