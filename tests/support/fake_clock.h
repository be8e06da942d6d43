// Clocks for tests of long waits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "base/clock.h"

namespace testing_media {

// Each read of the monotonic clock is one second later than the last.
class SecondPerRead final : public base::Clock {
public:
    std::chrono::system_clock::time_point wall() const override { return {}; }
    std::chrono::steady_clock::time_point monotonic() const override { return now_ += std::chrono::seconds(1); }

private:
    mutable std::chrono::steady_clock::time_point now_{};
};

// Monotonic time that moves only when a test moves it. Thread-safe.
class ManualClock final : public base::Clock {
public:
    std::chrono::system_clock::time_point wall() const override { return {}; }
    std::chrono::steady_clock::time_point monotonic() const override {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now_.load()));
    }
    void advance(std::chrono::nanoseconds by) { now_ += by.count(); }

private:
    std::atomic<int64_t> now_{0};
};

}  // namespace testing_media
