// Recordings left behind by a killed program, for the crash tests and the crash bench: the
// recording-to-kill helper started and waited for until it records, and the orphaned recorder
// tool it leaves running, adopted and reaped here. Header-only: the bench uses it too.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/process.h"
#include "base/result.h"

namespace testing_crash {

using SteadyClock = std::chrono::steady_clock;

// One recording-to-kill process whose recording runs.
struct RunningRecording {
    base::Child program;
    std::string movie;                 // as the program printed it
    SteadyClock::time_point recording;  // when it said so
};

// Starts `program` (the recording-to-kill helper) with XDG_DATA_HOME = `data_home` and waits up
// to `limit` for its "recording PATH" line. Fails with what the program printed when it exits
// first or does not get there in time.
inline base::Result<RunningRecording> start_recording(const std::filesystem::path& program, const std::string& kind,
                                                      const std::filesystem::path& data_home,
                                                      std::chrono::seconds limit) {
    auto child = base::Child::spawn(
        {.program = program.string(), .args = {kind}, .env_set = {{"XDG_DATA_HOME", data_home.string()}}},
        {.out = base::StdioMode::Pipe, .err = base::StdioMode::Pipe});
    if (!child) return base::fail("start ", program.string(), ": ", child.error());
    const std::string marker = "recording ";
    std::string out;
    const auto deadline = SteadyClock::now() + limit;
    while (SteadyClock::now() < deadline) {
        out += child->take_stdout();
        if (const size_t at = out.find(marker), end = out.find('\n', at); at != std::string::npos &&
                                                                           end != std::string::npos)
            return RunningRecording{std::move(*child), out.substr(at + marker.size(), end - at - marker.size()),
                                    SteadyClock::now()};
        if (auto exited = child->try_wait(); !exited || *exited)
            return base::fail(kind, " recording did not start: ", child->take_stderr());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return base::fail(kind, " recording did not start within ", std::to_string(limit.count()), " s: ",
                      child->take_stderr());
}

// The path of the program running as `pid`; empty when it cannot be read (gone, or a zombie).
inline std::string executable_of(pid_t pid) {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return error ? std::string() : exe.string();
}

// The parent of `pid` (from /proc); none when it cannot be read.
inline std::optional<pid_t> parent_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t end = stat.rfind(')');
    if (end == std::string::npos || end + 4 >= stat.size()) return std::nullopt;
    return pid_t(std::atol(stat.c_str() + end + 4));  // ") S PPID …"
}

// Makes this process the reaper of orphaned descendants for its life, as an init that reaps
// would be: a recorder tool whose parent was killed becomes our child, and a thread per adopted
// process waits for its end, so it never lingers as a zombie that still answers signal 0.
// Whatever is still running when the reaper goes is killed and reaped. One thread at a time
// uses a reaper; its waiting threads are its own.
class OrphanReaper {
public:
    OrphanReaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~OrphanReaper() {
        for (auto& [pid, waiter] : waiters_) {
            if (!exit_status(pid)) ::kill(pid, SIGKILL);
            waiter.join();
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    OrphanReaper(const OrphanReaper&) = delete;
    OrphanReaper& operator=(const OrphanReaper&) = delete;

    // Takes on `pid`, which must be our child by now (its parent killed and reaped). Adopting
    // it again changes nothing.
    base::Status adopt(pid_t pid) {
        if (waiters_.contains(pid)) return {};
        if (parent_of(pid) != ::getpid())
            return base::fail("process ", std::to_string(pid), " was not handed to the reaper");
        waiters_[pid] = std::thread([this, pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            std::lock_guard lock(mutex_);
            statuses_[pid] = status;
            ended_.notify_all();
        });
        return {};
    }

    // The raw wait status once the adopted process has ended and been reaped.
    std::optional<int> exit_status(pid_t pid) {
        std::lock_guard lock(mutex_);
        auto found = statuses_.find(pid);
        return found == statuses_.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<int> wait_for_end(pid_t pid, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        ended_.wait_for(lock, limit, [&] { return statuses_.contains(pid); });
        auto found = statuses_.find(pid);
        return found == statuses_.end() ? std::nullopt : std::optional(found->second);
    }

private:
    std::map<pid_t, std::thread> waiters_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::map<pid_t, int> statuses_;
};

}  // namespace testing_crash
