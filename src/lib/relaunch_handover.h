// The hand-over between a relaunching program and its new copy. The old process starts the copy
// and then asks to exit; until it is gone it still owns the single-instance name, so a copy that
// registered at once would take itself for a second launch, hand its arguments to the old
// process and end — and the program would be gone. The copy therefore waits, before it claims the
// name, until the process it was started by no longer owns it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "base/clock.h"
#include "base/result.h"

namespace lib {

struct HandoverWait {
    // The owner's pid of the application id, none when unowned.
    std::function<base::Result<std::optional<pid_t>>()> owner_pid;
    const base::Clock* clock = &base::system_clock();
    base::Sleeper* sleeper = &base::real_sleeper();
    std::chrono::milliseconds poll{50};
    // A previous process that never lets go (it refused its exit: a recording started) does not
    // keep the copy waiting for ever; the copy then starts as a second launch would.
    std::chrono::milliseconds limit{30'000};
    std::ostream* err = nullptr;  // standard error when null
};

enum class Handover { NotRelaunched, Released, GaveUp };

// The relaunching process's id from the relaunch variable's text, or none when it is not a
// positive decimal number.
std::optional<pid_t> relaunched_from(const char* value);

// Waits while `previous` owns the name. A bus that cannot be asked ends the wait (the claim then
// decides, as on any start).
Handover wait_for_release(pid_t previous, const HandoverWait& wait);

// The program's start: reads and removes the relaunch variable (so a later restart of this copy
// does not wait again) and, when it names a process, waits for it to release `application_id`.
Handover await_previous_instance(const std::string& application_id);

}  // namespace lib
