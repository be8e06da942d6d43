// Checking the three permissions. On X11 nothing asks the user: screen capture is allowed when the
// display opens and can be read, the camera when a video device opens, the microphone when the
// audio server has a source. One more check catches screen capture that reads as allowed while
// listing what can be shared fails ("granted but broken"): that probe runs at most once every
// 30 s across all callers, has a deadline, and a broken result is reported to telemetry once per
// probe.
//
// Threads: thread-safe. The probe cache's lock is held for a whole probe, so concurrent checks
// wait for one probe and read its result.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "base/clock.h"
#include "base/guarded.h"
#include "base/result.h"
#include "permissions/status.h"

namespace permissions {

inline constexpr std::chrono::seconds kProbeLifetime{30};
inline constexpr std::chrono::seconds kProbeDeadline{5};

// The system's side, bound by the program (platform/permissions on X11).
struct Platform {
    // Screen capture is possible at all; false answers Denied and no probe runs.
    std::function<bool()> screen_capture_allowed;
    // Lists what can be shared within the deadline; the failure's text decides "broken".
    std::function<base::Status(std::chrono::milliseconds deadline)> list_shareable_content;
    std::function<PermissionStatus()> camera;
    std::function<PermissionStatus()> microphone;
};

struct Probe {
    std::chrono::steady_clock::time_point at;
    bool broken = false;
};

// The last probe; empty at start. Process-wide in the program, one per test.
using ProbeCache = base::Guarded<std::optional<Probe>>;

// True when a listing failure means the permission is granted but unusable.
bool failure_means_broken(std::string_view failure);

PermissionReport check(const Platform& platform, ProbeCache& cache, const base::Clock& clock,
                       std::chrono::milliseconds deadline = kProbeDeadline);

}  // namespace permissions
