/*
 * Reads the relaunching process's pid, then polls the owner of the application id until that pid
 * no longer holds it, the bus cannot be asked, or the limit runs out. The owner lookup, clock and
 * sleeper come through HandoverWait, so the loop can run without a real bus or real time.
 */
#include "lib/relaunch_handover.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "base/log_text.h"
#include "commands/relaunch.h"
#include "platform/shell/bus_owner.h"

namespace lib {

std::optional<pid_t> relaunched_from(const char* value) {
    if (value == nullptr || *value == '\0') return std::nullopt;
    pid_t pid = 0;
    const char* end = value + std::strlen(value);
    // "12x" fails on stop != end. "0" and "-5" parse but fail pid <= 0. A value too large for
    // pid_t yields an error.
    auto [stop, error] = std::from_chars(value, end, pid);
    if (error != std::errc{} || stop != end || pid <= 0) return std::nullopt;
    return pid;
}

Handover wait_for_release(pid_t previous, const HandoverWait& wait) {
    std::ostream& err = wait.err ? *wait.err : std::cerr;
    // The deadline is fixed once. With limit 30000 and poll 50, that is about 600 queries at most.
    const auto deadline = wait.clock->monotonic() + wait.limit;
    for (;;) {
        auto owner = wait.owner_pid();
        // When the bus cannot be asked, the wait ends and the claim decides.
        if (!owner) {
            base::log_line_to(err, "[relaunch] ", owner.error());
            return Handover::Released;
        }
        // An unowned name, or a different owner, counts as released.
        if (*owner != previous) return Handover::Released;
        // The owner is checked before the deadline, so at least one query is made even with a zero
        // limit.
        if (wait.clock->monotonic() >= deadline) {
            base::log_line_to(err, "[relaunch] previous instance (pid ", previous,
                              ") still holds the application name after ", wait.limit.count(), "ms; starting anyway");
            return Handover::GaveUp;
        }
        wait.sleeper->sleep(wait.poll);
    }
}

Handover await_previous_instance(const std::string& application_id) {
    const auto previous = relaunched_from(std::getenv(commands::kRelaunchedFromVariable));
    ::unsetenv(commands::kRelaunchedFromVariable);
    if (!previous) return Handover::NotRelaunched;
    // The lambda captures application_id by reference. That holds because wait_for_release returns
    // before this function does.
    return wait_for_release(*previous, {.owner_pid = [&] { return platform::shell::bus_name_owner_pid(application_id); }});
}

}  // namespace lib
