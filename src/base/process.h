// Child processes: run a program to completion and collect what it printed, or
// keep one running to signal and wait on later. No shell is ever involved; the
// child reads /dev/null as stdin, starts with default signal handling and an
// empty signal mask, inherits no descriptor beyond 0-2, and leads its own
// process group so that a kill reaches the helpers it started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace base {

struct Command {
    // A name without a slash is looked up in the absolute folders of PATH (the
    // overridden value when env_set has one); an empty or missing PATH finds
    // nothing, and the current folder is never searched. A path with a slash
    // is used as it is (a relative one from cwd when cwd is set).
    std::string program;
    std::vector<std::string> args;  // argv[1..]; argv[0] is program
    // Variables added to or replacing those of this process; the last wins.
    std::vector<std::pair<std::string, std::string>> env_set;
    std::optional<std::filesystem::path> cwd;
    // Blocked in the child from its first instruction (the mask survives exec): a program
    // that takes them with sigwait is not killed by one that arrives while it loads.
    std::vector<int> blocked_signals;
    // For run() (Child::spawn ignores it): from the start on the monotonic
    // clock; at the limit the child and its process group are killed. None
    // waits as long as it takes.
    std::optional<std::chrono::milliseconds> timeout;
};

// "exit status: 1", "signal: 9", "signal: 11 (core dumped)" for a wait status.
std::string status_text(int raw_status);

struct Output {
    int raw_status = 0;      // as waitpid answers it
    bool timed_out = false;  // killed at the limit; raw_status is then the kill's
    std::string stdout_bytes;
    std::string stderr_bytes;

    bool success() const;             // exited with 0 before the limit
    std::string status_text() const;  // "timed out" or base::status_text(raw_status)
    std::optional<int> exit_code() const;
    std::optional<int> signal() const;
};

// Runs the command to its end, reading stdout and stderr as they come so that
// no amount of output stalls the child. The run ends when the child exits:
// what it wrote is all collected; descendants that outlive it are left alone
// (unless the limit passed) and what they write later is discarded.
// The error, only when the child could not be started or waited for, is the
// system's text ("No such file or directory (os error 2)"); callers add the
// context ("spawn ffprobe: ").
Result<Output> run(const Command& command);

enum class StdioMode {
    Null,     // /dev/null
    Pipe,     // collected by a thread the Child owns; read with take_stdout/take_stderr
    Inherit,  // this process's own descriptor
};

struct Stdio {
    StdioMode out = StdioMode::Null;
    StdioMode err = StdioMode::Null;
    // A Pipe stream keeps only its latest this many bytes until taken (0: all of it), so a
    // long-running child's chatter cannot grow without bound.
    size_t keep_last = 0;
    // A descriptor the child reads as its standard input (the caller keeps it); -1: /dev/null.
    int in = -1;
};

// A running child this object owns. Destroying it (or kill_and_reap) kills the
// child's process group with SIGKILL and reaps the child, so it never leaves a
// zombie. Once reaped, the status is remembered and the pid is never signalled
// again (it may belong to another process by then).
// Not thread-safe: one thread at a time uses a Child, except take_stdout and
// take_stderr, which any thread may call. Moving is safe; a moved-from Child
// may only be destroyed or assigned to.
class Child {
public:
    static Result<Child> spawn(const Command& command, Stdio stdio);

    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    ~Child();

    pid_t pid() const;

    // Sends sig to the child alone (not its group); refused once reaped.
    Status signal(int sig);
    // The raw wait status once the child has exited (reaping it), nullopt
    // while it runs or is stopped.
    Result<std::optional<int>> try_wait();
    // Like try_wait but waits up to the limit for the exit.
    Result<std::optional<int>> wait_for(std::chrono::nanoseconds limit);
    // Waits for the exit and answers the raw wait status.
    Result<int> wait();
    // SIGKILL to the process group and the child, then reap. Nothing once reaped.
    void kill_and_reap();

    // What has been collected from a Pipe stream since the last take. After a
    // wait that reaped the child, everything the child wrote is there.
    std::string take_stdout();
    std::string take_stderr();

private:
    struct State;
    explicit Child(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace base
