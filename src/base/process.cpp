#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>

#include "base/fd.h"

namespace base {
namespace {

using std::chrono::steady_clock;

struct Pipe {
    Fd read;   // ours: close-on-exec, non-blocking
    Fd write;  // the child's, placed on its 1 or 2 by the spawn
};

// Both ends are kept off 0-2: were one of those closed in this process, a pipe
// end could land there and be overwritten by the child's own stdio set-up.
Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(last_os_error());
    Pipe pipe{Fd(fds[0]), Fd(fds[1])};
    for (Fd* end : {&pipe.read, &pipe.write}) {
        if (end->get() >= 3) continue;
        const int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
        if (moved < 0) return fail(last_os_error());
        *end = Fd(moved);
    }
    if (::fcntl(pipe.read.get(), F_SETFL, O_NONBLOCK) != 0) return fail(last_os_error());
    return pipe;
}

// The value PATH will have in the child: the override when there is one.
std::optional<std::string> child_path(const Command& command) {
    std::optional<std::string> path;
    for (const auto& [name, value] : command.env_set)
        if (name == "PATH") path = value;
    if (path) return path;
    if (const char* inherited = std::getenv("PATH")) return std::string(inherited);
    return std::nullopt;
}

// The file to execute. A bare name is searched in the absolute folders of PATH
// only: an empty entry or "." would mean the current folder, which a program
// started from a downloads folder must never pick its helpers from.
Result<std::string> resolve_program(const Command& command) {
    const std::string& program = command.program;
    if (program.find('/') != std::string::npos) return program;
    int err = ENOENT;
    const auto path = child_path(command);
    if (program.empty() || !path) return fail(os_error(err));
    std::string_view rest = *path;
    while (true) {
        const size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        if (!dir.empty() && dir.front() == '/') {
            std::string candidate(dir);
            if (candidate.back() != '/') candidate += '/';
            candidate += program;
            struct stat info;
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                if (::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0) return candidate;
                err = EACCES;  // as a shell does: report it if nothing better turns up
            }
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return fail(os_error(err));
}

// This process's environment with the command's variables added or replaced.
std::vector<std::string> child_environment(const Command& command) {
    const auto& set = command.env_set;
    auto set_later = [&](std::string_view name, size_t from) {
        return std::any_of(set.begin() + static_cast<std::ptrdiff_t>(from), set.end(),
                           [&](const auto& entry) { return entry.first == name; });
    };
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!set_later(text.substr(0, text.find('=')), 0)) env.emplace_back(text);
    }
    for (size_t i = 0; i < set.size(); ++i)
        if (!set_later(set[i].first, i + 1)) env.push_back(set[i].first + "=" + set[i].second);
    return env;
}

// The argv/envp shape exec wants; the strings must outlive the answer.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

class SpawnActions {
public:
    SpawnActions() { init_ = ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() {
        if (init_ == 0) ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    int init_error() const { return init_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    int init_;
};

class SpawnAttr {
public:
    SpawnAttr() { init_ = ::posix_spawnattr_init(&attr_); }
    ~SpawnAttr() {
        if (init_ == 0) ::posix_spawnattr_destroy(&attr_);
    }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
    int init_error() const { return init_; }
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_;
    int init_;
};

// A pidfd turns "the child exited" into a readable descriptor for poll. Old
// kernels and some sandboxes have none; the waits then fall back to ticks.
Fd open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) return Fd(static_cast<int>(fd));
#endif
    (void)pid;
    return Fd();
}

timespec to_timespec(std::chrono::nanoseconds left) {
    left = std::max(left, std::chrono::nanoseconds::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((left - seconds).count())};
}

constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

// Thread-safety: out and err are guarded by mutex (the drain thread appends,
// take_* moves out); everything else belongs to the thread using the Child.
struct Child::State {
    pid_t pid = -1;
    Fd pidfd;
    bool reaped = false;
    int raw_status = 0;
    std::string lost;  // when waitpid failed: why the status is unknown

    Fd wake;  // eventfd that tells the drain thread the child has been reaped
    std::thread drain;

    std::mutex mutex;
    std::string out;
    std::string err;
    size_t keep_last = 0;  // Stdio::keep_last

    // Collects the Pipe streams until both reach end of file or the child has
    // been reaped. After the reap, the pipes hold at most one pipe's capacity of
    // the child's last output (it could not have exited while blocked on a full
    // pipe), so that much is read and no more: a descendant still holding the
    // pipe open and writing cannot keep the thread, and so the reap, waiting.
    void drain_pipes(Fd out_fd, Fd err_fd) {
        struct Stream {
            Fd fd;
            std::string* sink;
        };
        Stream streams[] = {{std::move(out_fd), &out}, {std::move(err_fd), &err}};
        std::string chunk(kReadChunk, '\0');
        // One read of up to limit bytes; 0 when nothing more is there for now
        // (or ever: the stream is then closed).
        auto read_some = [&](Stream& stream, size_t limit) {
            while (true) {
                const ssize_t n = ::read(stream.fd.get(), chunk.data(), std::min(limit, chunk.size()));
                if (n > 0) {
                    std::lock_guard lock(mutex);
                    stream.sink->append(chunk.data(), static_cast<size_t>(n));
                    if (keep_last != 0 && stream.sink->size() > keep_last)
                        stream.sink->erase(0, stream.sink->size() - keep_last);
                    return static_cast<size_t>(n);
                }
                if (n < 0 && errno == EINTR) continue;
                if (n == 0 || errno != EAGAIN) stream.fd.reset();
                return size_t{0};
            }
        };
        while (true) {
            pollfd fds[3];
            Stream* polled[2];
            nfds_t count = 0;
            for (auto& stream : streams) {
                if (!stream.fd) continue;
                polled[count] = &stream;
                fds[count++] = {stream.fd.get(), POLLIN, 0};
            }
            if (count == 0) return;
            fds[count] = {wake.get(), POLLIN, 0};
            if (::poll(fds, count + 1, -1) < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == ENOMEM) continue;
                return;
            }
            if (fds[count].revents != 0) break;
            for (nfds_t i = 0; i < count; ++i)
                if (fds[i].revents != 0) read_some(*polled[i], chunk.size());
        }
        for (auto& stream : streams) {
            if (!stream.fd) continue;
            const int capacity = ::fcntl(stream.fd.get(), F_GETPIPE_SZ);
            size_t left = capacity > 0 ? static_cast<size_t>(capacity) : size_t{1} << 20;
            while (left > 0 && stream.fd) {
                const size_t n = read_some(stream, left);
                if (n == 0) break;
                left -= n;
            }
        }
    }

    void stop_drain() {
        if (!drain.joinable()) return;
        const uint64_t one = 1;
        while (::write(wake.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        drain.join();
    }

    // One waitpid. Answers the raw status once reaped (now or before), nullopt
    // while the child runs; the error when the status cannot be had.
    Result<std::optional<int>> reap(bool block) {
        if (!reaped) {
            int status = 0;
            pid_t done;
            do done = ::waitpid(pid, &status, block ? 0 : WNOHANG);
            while (done < 0 && errno == EINTR);
            if (done == 0) return std::nullopt;
            if (done < 0) lost = "wait: " + last_os_error();
            raw_status = status;
            reaped = true;
            pidfd.reset();
            stop_drain();
        }
        if (!lost.empty()) return fail(lost);
        return raw_status;
    }
};

Result<Child> Child::spawn(const Command& command, Stdio stdio) {
    auto path = resolve_program(command);
    if (!path) return std::unexpected(path.error());

    std::vector<std::string> arg_strings{command.program};
    arg_strings.insert(arg_strings.end(), command.args.begin(), command.args.end());
    std::vector<std::string> env_strings = child_environment(command);
    std::vector<char*> argv = c_strings(arg_strings);
    std::vector<char*> envp = c_strings(env_strings);

    auto state = std::make_unique<State>();
    state->keep_last = stdio.keep_last;
    Pipe out_pipe, err_pipe;
    for (auto [mode, pipe] : {std::pair{stdio.out, &out_pipe}, std::pair{stdio.err, &err_pipe}}) {
        if (mode != StdioMode::Pipe) continue;
        auto made = make_pipe();
        if (!made) return std::unexpected(made.error());
        *pipe = std::move(*made);
    }
    if (out_pipe.read || err_pipe.read) {
        state->wake = Fd(::eventfd(0, EFD_CLOEXEC));
        if (!state->wake) return fail(last_os_error());
    }

    SpawnActions actions;
    SpawnAttr attr;
    if (actions.init_error() != 0) return fail(os_error(actions.init_error()));
    if (attr.init_error() != 0) return fail(os_error(attr.init_error()));
    int err = 0;
    auto step = [&](int result) {
        if (err == 0) err = result;
    };
    if (stdio.in >= 0)  // dup2 clears close-on-exec on the copy only
        step(::posix_spawn_file_actions_adddup2(actions.get(), stdio.in, 0));
    else
        step(::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0));
    for (auto [target, mode, pipe] :
         {std::tuple{1, stdio.out, &out_pipe}, std::tuple{2, stdio.err, &err_pipe}}) {
        if (mode == StdioMode::Pipe)  // dup2 clears close-on-exec on the copy only
            step(::posix_spawn_file_actions_adddup2(actions.get(), pipe->write.get(), target));
        else if (mode == StdioMode::Null)
            step(::posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", O_WRONLY, 0));
    }
    if (command.cwd) step(::posix_spawn_file_actions_addchdir_np(actions.get(), command.cwd->c_str()));
    // Descriptors other code opened without close-on-exec must not reach the
    // child either (a pipe of another child held open would keep it from ending).
    step(::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3));

    // Handlers are reset by exec anyway; ignored signals and the mask are not.
    // A recorder started in the background by a script ignores SIGINT, and its
    // helper must still stop on one.
    sigset_t blocked, all;
    sigemptyset(&blocked);
    for (int sig : command.blocked_signals) sigaddset(&blocked, sig);
    sigfillset(&all);
    step(::posix_spawnattr_setflags(attr.get(),
                                    POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    step(::posix_spawnattr_setpgroup(attr.get(), 0));
    step(::posix_spawnattr_setsigmask(attr.get(), &blocked));
    step(::posix_spawnattr_setsigdefault(attr.get(), &all));
    if (err != 0) return fail(os_error(err));

    // glibc reports a failed exec (or chdir) as the answer, not as an early exit.
    err = ::posix_spawn(&state->pid, path->c_str(), actions.get(), attr.get(), argv.data(), envp.data());
    if (err != 0) return fail(os_error(err));
    out_pipe.write.reset();
    err_pipe.write.reset();
    state->pidfd = open_pidfd(state->pid);

    Child child(std::move(state));
    if (out_pipe.read || err_pipe.read) {
        State* s = child.state_.get();
        try {
            s->drain =
                std::thread([s, out = std::move(out_pipe.read), err = std::move(err_pipe.read)]() mutable {
                    s->drain_pipes(std::move(out), std::move(err));
                });
        } catch (const std::system_error& e) {
            child.kill_and_reap();
            return fail("start output thread: ", e.what());
        }
    }
    return child;
}

Child::Child(std::unique_ptr<State> state) : state_(std::move(state)) {}
Child::Child(Child&&) noexcept = default;

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        if (state_) kill_and_reap();
        state_ = std::move(other.state_);
    }
    return *this;
}

Child::~Child() {
    if (state_) kill_and_reap();
}

pid_t Child::pid() const { return state_->pid; }

Status Child::signal(int sig) {
    if (state_->reaped)
        return fail("process ", std::to_string(state_->pid), " already exited and was reaped");
    if (::kill(state_->pid, sig) != 0) return fail(last_os_error());
    return {};
}

Result<std::optional<int>> Child::try_wait() { return state_->reap(false); }

Result<int> Child::wait() {
    auto status = state_->reap(true);
    if (!status) return std::unexpected(status.error());
    return **status;
}

Result<std::optional<int>> Child::wait_for(std::chrono::nanoseconds limit) {
    State& s = *state_;
    const auto deadline = steady_clock::now() + limit;
    if (!s.reaped && s.pidfd) {
        while (true) {
            const timespec left = to_timespec(deadline - steady_clock::now());
            pollfd exited{s.pidfd.get(), POLLIN, 0};
            const int ready = ::ppoll(&exited, 1, &left, nullptr);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return fail("wait: ", last_os_error());
            return s.reap(ready > 0);
        }
    }
    auto tick = std::chrono::nanoseconds(std::chrono::milliseconds(1));
    while (true) {
        auto status = s.reap(false);
        if (!status || *status) return status;
        const auto left = deadline - steady_clock::now();
        if (left <= left.zero()) return std::nullopt;
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(tick, left));
        tick = std::min<std::chrono::nanoseconds>(tick * 2, std::chrono::milliseconds(10));
    }
}

void Child::kill_and_reap() {
    State& s = *state_;
    if (s.reaped) return;
    // The group first, while the unreaped child still holds its id: no other
    // group can have that id, so this reaches only the child's own.
    ::kill(-s.pid, SIGKILL);
    ::kill(s.pid, SIGKILL);
    (void)s.reap(true);
}

std::string Child::take_stdout() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->out, {});
}

std::string Child::take_stderr() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->err, {});
}

std::string status_text(int raw_status) {
    if (WIFEXITED(raw_status)) return "exit status: " + std::to_string(WEXITSTATUS(raw_status));
    if (WIFSIGNALED(raw_status))
        return "signal: " + std::to_string(WTERMSIG(raw_status)) +
               (WCOREDUMP(raw_status) ? " (core dumped)" : "");
    if (WIFSTOPPED(raw_status)) return "stopped by signal: " + std::to_string(WSTOPSIG(raw_status));
    return "unrecognised wait status: " + std::to_string(raw_status);
}

bool Output::success() const { return !timed_out && WIFEXITED(raw_status) && WEXITSTATUS(raw_status) == 0; }

std::string Output::status_text() const { return timed_out ? "timed out" : base::status_text(raw_status); }

std::optional<int> Output::exit_code() const {
    if (WIFEXITED(raw_status)) return WEXITSTATUS(raw_status);
    return std::nullopt;
}

std::optional<int> Output::signal() const {
    if (WIFSIGNALED(raw_status)) return WTERMSIG(raw_status);
    return std::nullopt;
}

Result<Output> run(const Command& command) {
    const auto start = steady_clock::now();
    auto child = Child::spawn(command, {.out = StdioMode::Pipe, .err = StdioMode::Pipe});
    if (!child) return std::unexpected(child.error());
    Output output;
    Result<int> status = 0;
    if (command.timeout) {
        auto exited = child->wait_for(*command.timeout - (steady_clock::now() - start));
        if (!exited) return std::unexpected(exited.error());
        if (*exited) {
            status = **exited;
        } else {
            child->kill_and_reap();
            output.timed_out = true;
            status = child->wait();
        }
    } else {
        status = child->wait();
    }
    if (!status) return std::unexpected(status.error());
    output.raw_status = *status;
    output.stdout_bytes = child->take_stdout();
    output.stderr_bytes = child->take_stderr();
    return output;
}

}  // namespace base
