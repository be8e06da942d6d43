/*
 * Provides the real Clock and Sleeper, each a function-local static handed out by reference, and
 * turns a clock's wall time into Unix milliseconds or seconds.
 */
#include "base/clock.h"

#include <thread>

namespace base {
namespace {

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point wall() const override {
        return std::chrono::system_clock::now();
    }
    std::chrono::steady_clock::time_point monotonic() const override {
        return std::chrono::steady_clock::now();
    }
};

class RealSleeper final : public Sleeper {
public:
    void sleep(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
};

template <class Unit>
uint64_t since_epoch(const Clock& clock) {
    // duration_cast truncates toward zero, so 1999 ms after the epoch gives 1 second.
    const auto count = std::chrono::duration_cast<Unit>(clock.wall().time_since_epoch()).count();
    // A wall time before the epoch gives 0 instead of a wrapped unsigned value.
    return count < 0 ? 0 : static_cast<uint64_t>(count);
}

}  // namespace

const Clock& system_clock() {
    // Created once, on the first call, with thread-safe initialisation; every caller gets the same
    // object.
    static const SystemClock clock;
    return clock;
}

Sleeper& real_sleeper() {
    static RealSleeper sleeper;
    return sleeper;
}

uint64_t unix_millis(const Clock& clock) { return since_epoch<std::chrono::milliseconds>(clock); }
uint64_t unix_seconds(const Clock& clock) { return since_epoch<std::chrono::seconds>(clock); }

}  // namespace base
