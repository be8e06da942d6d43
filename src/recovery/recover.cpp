/*
 * Runs at most one orphan scan per canonical data directory at a time, letting concurrent callers
 * share its outcome. A caller registers a Flight in the global registry; the first becomes the
 * leader and scans, others block on the flight's condition variable. The leader stores the outcome
 * in the flight, wakes the followers, then removes the flight so a later call scans afresh.
 */
#include "recovery/recover.h"

#include <system_error>
#include <variant>

#include "audio_only/macos/orphan.h"
#include "audio_only/macos/recorder.h"
#include "base/task.h"
#include "video/macos/orphan.h"
#include "video/macos/recording_slot.h"

namespace recovery {
namespace fs = std::filesystem;
namespace {

// The flight for the directory, and whether this caller leads it (runs the scan).
std::pair<std::shared_ptr<Flight>, bool> join(const fs::path& canonical) {
    std::lock_guard lock(RECOVERY.mutex);
    // operator[] inserts an empty pointer for a new directory, so an empty slot marks this caller
    // as the one who runs the scan.
    auto& slot = RECOVERY.flights[canonical];
    if (slot) return {slot, false};
    slot = std::make_shared<Flight>();
    return {slot, true};
}

void leave(const fs::path& canonical) {
    std::lock_guard lock(RECOVERY.mutex);
    RECOVERY.flights.erase(canonical);
}

Outcome follow(Flight& flight) {
    std::unique_lock lock(flight.mutex);
    // The predicate guards against spurious wakeups and against a notify that came before this
    // wait.
    flight.done.wait(lock, [&] { return flight.outcome.has_value(); });
    return *flight.outcome;
}

void land(Flight& flight, Outcome outcome) {
    {
        std::lock_guard lock(flight.mutex);
        // Set under the flight's lock so a follower never sees a half-written outcome;
        // notification happens after the lock is released.
        flight.outcome = std::move(outcome);
    }
    flight.done.notify_all();
}

}  // namespace

Registry RECOVERY;

Outcome scan_orphans(const fs::path& data_dir) {
    // A running recording's breadcrumb is not an orphan: taking it would remux and delete the
    // movie being written.
    if (video::macos::recording_may_be_active() || audio_only::macos::recording_may_be_active()) return std::nullopt;
    auto screen = video::macos::recover_orphan(data_dir);
    // An error or a found screen recording is returned as it stands; only "nothing found" falls
    // through to the audio-only scan.
    if (!screen || *screen) return screen;
    return audio_only::macos::recover_orphan(data_dir);
}

Outcome recover_from_dir(const fs::path& data_dir) {
    return recover_from_dir(data_dir, scan_orphans);
}

Outcome recover_from_dir(const fs::path& data_dir, const Scan& scan) {
    std::error_code error;
    // Canonicalising makes different spellings of one directory share a flight; a directory that
    // does not exist fails here.
    const auto canonical = fs::canonical(data_dir, error);
    if (error) return base::fail("canonical recovery directory: ", base::os_error(error.value()));

    const auto [flight, leader] = join(canonical);
    if (!leader) return follow(*flight);

    auto body = [&] { return scan(data_dir); };
    auto result = base::call_caught(body);
    const auto* thrown = std::get_if<std::string>(&result);
    // The outcome is landed before the flight leaves the registry, so a caller joining in between
    // still gets this outcome instead of starting a second scan.
    land(*flight, thrown ? base::fail("recording recovery task panicked") : std::get<Outcome>(result));
    leave(canonical);
    if (thrown) return base::fail("recording recovery task: task panicked: ", *thrown);
    return std::get<Outcome>(std::move(result));
}

}  // namespace recovery
