// What a runtime is built with; the pools and the timers read their part of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <thread>

#include "base/clock.h"

namespace runtime {

struct Settings {
    unsigned hardware_threads = std::thread::hardware_concurrency();
    size_t max_blocking_threads = 512;
    // How long a blocking-pool thread stays without work before it retires.
    std::chrono::nanoseconds keep_alive = std::chrono::seconds(10);
    // Measures delays and the keep-alive; tests pass a clock they move.
    const base::Clock* clock = &base::system_clock();
    // Longest real wait before a waiting thread reads `clock` again; a moved clock needs a short one.
    std::chrono::nanoseconds clock_slice = std::chrono::hours(1);
};

}  // namespace runtime
