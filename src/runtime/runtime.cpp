/*
 * Builds the task pool, the blocking pool and the timers, with each due timer closure spawned as a
 * task, and shuts them down in dependency order.
 */
#include "runtime/runtime.h"

#include <algorithm>

namespace runtime {

// For example 2 reported hardware threads give 4 workers, and 16 give 16.
size_t worker_count(unsigned hardware_threads) { return std::max<size_t>(4, hardware_threads); }

Runtime::Runtime(const Settings& settings)
    : blocking_(settings),
      tasks_(worker_count(settings.hardware_threads)),
      timers_(settings, [this](Job closure) { spawn(std::move(closure)); }) {}

Runtime::~Runtime() { shutdown(); }

TimerHandle Runtime::after(std::chrono::nanoseconds delay, Job closure) {
    return timers_.after(delay, std::move(closure));
}

void Runtime::shutdown() {
    timers_.close();
    tasks_.close();
    blocking_.close();
}

}  // namespace runtime
