// Injectable time: code that waits or stamps takes a Clock and a Sleeper so
// tests can run minutes of waiting in milliseconds.
#pragma once

#include <chrono>
#include <cstdint>

namespace base {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time since the Unix epoch (may jump).
    virtual std::chrono::system_clock::time_point wall() const = 0;
    // Monotonic time for deadlines and intervals.
    virtual std::chrono::steady_clock::time_point monotonic() const = 0;
};

class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleep(std::chrono::nanoseconds duration) = 0;
};

// The real clocks and sleep; thread-safe singletons without state.
const Clock& system_clock();
Sleeper& real_sleeper();

// Unix time in whole milliseconds and seconds; 0 before 1970.
uint64_t unix_millis(const Clock& clock);
uint64_t unix_seconds(const Clock& clock);

}  // namespace base
