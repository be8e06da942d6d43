// Closures that run after a delay, measured on an injected clock. One thread watches the
// deadlines and hands each due closure on (the runtime hands it to the task pool), so a slow
// closure never delays another timer. Closures due at one instant are handed on in the order
// they were set.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "runtime/join_handle.h"
#include "runtime/settings.h"

namespace runtime {

namespace detail {
struct TimerEntry;
}

// One timer set with Timers::after. Dropping it leaves the timer set.
class TimerHandle {
public:
    explicit TimerHandle(std::shared_ptr<detail::TimerEntry> entry) : entry_(std::move(entry)) {}
    // Stops the timer and drops its closure; false when it has already fired or was stopped.
    // Thread-safe; a closure already handed on still runs.
    bool cancel();

private:
    std::shared_ptr<detail::TimerEntry> entry_;
};

class Timers {
public:
    // Reads clock and clock_slice. `deliver` receives each due closure on the timer thread and
    // must not block.
    Timers(const Settings& settings, std::function<void(Job)> deliver);
    // close().
    ~Timers();
    Timers(const Timers&) = delete;
    Timers& operator=(const Timers&) = delete;

    // Hands `closure` on once `delay` has passed on the clock; after close() it never runs.
    // Thread-safe.
    TimerHandle after(std::chrono::nanoseconds delay, Job closure);
    // Drops every pending timer and joins the timer thread. Thread-safe and idempotent.
    void close();

private:
    using Key = std::pair<std::chrono::steady_clock::time_point, uint64_t>;  // deadline, order set
    void watch();

    Settings settings_;
    std::function<void(Job)> deliver_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Key, std::shared_ptr<detail::TimerEntry>> pending_;
    uint64_t next_order_ = 0;
    bool closed_ = false;
    std::mutex closing_;  // held while close() joins
    std::thread thread_;  // started in the constructor, joined by close()
};

}  // namespace runtime
