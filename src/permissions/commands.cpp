/*
 * Holds the program's single permission environment and probe cache in a function-local static,
 * and runs the permission checks, requests and settings opener against an `Environment`. `bind`
 * and `bound_environment` copy the environment under the mutex, so each command works on a
 * snapshot. The probe cache has its own lock, so this mutex is never held while probing.
 */
#include "permissions/commands.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "base/seam.h"

namespace permissions {
namespace {

struct Shared {
    std::mutex mutex;
    Environment environment;
    ProbeCache cache;
};

// The function-local static is built on first use, which C++ makes thread-safe, so no command
// needs it to exist before `bind`.
Shared& shared() {
    static Shared instance;
    return instance;
}

constexpr std::array<std::string_view, 3> kPanes = {"screen_recording", "microphone", "camera"};

}  // namespace

void bind(Environment environment) {
    std::lock_guard lock(shared().mutex);
    shared().environment = std::move(environment);
}

// Returns a copy, so a later `bind` does not change an environment a command already holds.
Environment bound_environment() {
    std::lock_guard lock(shared().mutex);
    return shared().environment;
}

// The reference is handed out without taking the mutex; all access goes through the cache's own
// lock.
ProbeCache& shared_probe_cache() { return shared().cache; }

bool known_pane(std::string_view pane) { return std::ranges::find(kPanes, pane) != kPanes.end(); }

PermissionReport check_permissions(const Environment& environment, ProbeCache& cache) {
    // `clock` is dereferenced without a check, so an environment must keep a non-null clock; the
    // default points at the system clock.
    return check(environment.platform, cache, *environment.clock, environment.probe_deadline);
}

// Unlike `check_permissions`, this never probes, so it answers Granted where a check could answer
// GrantedButBroken.
PermissionStatus request_screen_recording_permission(const Environment& environment) {
    const auto& allowed = environment.platform.screen_capture_allowed;
    return allowed && allowed() ? PermissionStatus::Granted : PermissionStatus::Denied;
}

PermissionStatus request_camera_permission(const Environment& environment) {
    return environment.platform.camera ? environment.platform.camera() : PermissionStatus::Denied;
}

PermissionStatus request_microphone_permission(const Environment& environment) {
    return environment.platform.microphone ? environment.platform.microphone() : PermissionStatus::Denied;
}

base::Status open_privacy_settings(const Environment& environment, std::string_view pane) {
    // The pane is checked against the table before the opener is called, so an unknown pane is
    // reported even when no opener is bound.
    if (!known_pane(pane)) return base::fail("unknown privacy pane: ", pane);
    return base::call_seam(environment.open_settings, "desktop settings opener", pane);
}

}  // namespace permissions
