// Waiting for work that finishes on another thread: a one-shot signal raised
// by the completion handler, and a wait in short slices with an optional
// deadline. Every wait on a platform completion (movie writer finish, exports,
// compression, extraction) goes through these two.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/clock.h"

namespace base {

// Starts unsignalled; the handler signals it once. Thread-safe.
class Completion {
public:
    // Raises the signal; later calls change nothing.
    void signal();
    // Waits at most `slice` for the signal; true once it is raised.
    bool wait_for(std::chrono::nanoseconds slice);
    bool signalled() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable raised_;
    bool signalled_ = false;
};

inline constexpr std::chrono::milliseconds kCompletionSlice{150};

struct SliceWait {
    std::chrono::nanoseconds slice = kCompletionSlice;
    // Gives up when a slice runs out and this many whole seconds have passed
    // since the wait began; none waits for ever.
    std::optional<std::chrono::seconds> limit;
    // Measures the limit; tests pass a clock that jumps.
    const Clock* clock = &system_clock();
    // Runs after every slice that ran out (progress reports, polling).
    std::function<void()> on_slice;
};

enum class WaitEnd { Signalled, TimedOut };

// Waits for the signal in slices; answers why the wait ended.
WaitEnd wait_in_slices(Completion& completion, const SliceWait& how = {});

// A handler that only signals `completion`, for APIs that take a callback.
std::function<void()> signaller(const std::shared_ptr<Completion>& completion);

}  // namespace base
