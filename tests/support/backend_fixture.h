// Settings of the backend module for one test: the real libcurl agents, pauses between attempts
// recorded instead of slept, short limits, and no proxy from the environment for loopback
// traffic. Header-only.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "backend/environment.h"
#include "base/clock.h"
#include "support/scoped_env.h"

namespace testing_backend {

// Keeps the pauses it is asked for and returns at once.
class RecordingSleeper final : public base::Sleeper {
public:
    void sleep(std::chrono::nanoseconds duration) override {
        std::lock_guard lock(mutex_);
        pauses_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
    }
    std::vector<std::chrono::milliseconds> pauses() const {
        std::lock_guard lock(mutex_);
        return pauses_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::chrono::milliseconds> pauses_;
};

// The module's current settings (the test binary binds libcurl) with the sleeper and limits
// given, for the life of the object.
inline backend::Environment test_environment(RecordingSleeper& sleeper) {
    auto env = backend::environment();
    env.sleeper = &sleeper;
    env.proxy_resolve = std::chrono::seconds(5);
    env.proxy_connect = std::chrono::seconds(5);
    env.proxy_total = std::chrono::seconds(20);
    env.download_stall = std::chrono::seconds(20);
    return env;
}

class BackendTest {
protected:
    testing_support::ScopedEnv no_proxy_{"no_proxy", "*"};
    RecordingSleeper sleeper_;
    backend::ScopedEnvironment settings_{test_environment(sleeper_)};
};

}  // namespace testing_backend
