// Clocks for tests of long waits.
#pragma once

#include <chrono>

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

}  // namespace testing_media
