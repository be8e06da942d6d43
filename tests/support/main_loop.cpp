/*
 * Polls the condition between non-blocking passes over the GLib default context until a
 * steady-clock deadline, sleeping briefly when idle; spin_for is spin_until on a time condition.
 */
#include "support/main_loop.h"

#include <glib.h>

#include <thread>

namespace testing_support {

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // FALSE makes the iteration non-blocking, so `done` is rechecked after each pass.
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void spin_for(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    spin_until([&] { return std::chrono::steady_clock::now() >= deadline; }, duration + std::chrono::seconds(1));
}

}  // namespace testing_support
