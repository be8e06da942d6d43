// Runs the GLib default main context (the one GTK and GDBus dispatch on) on the test's thread
// until a condition holds: what a program's main loop does while a test waits for an answer.
#pragma once

#include <chrono>
#include <functional>

namespace testing_support {

// Dispatches pending sources, sleeping briefly when there are none, until `done` answers true
// (then true) or the limit passes (then false). Generous limits: CI machines may be loaded.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
// Dispatches for a while whatever comes.
void spin_for(std::chrono::milliseconds duration);

}  // namespace testing_support
