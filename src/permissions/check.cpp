/*
 * Builds the permission report. Camera and microphone ask their platform callbacks directly.
 * Screen recording first checks that capture is allowed and then consults the shared probe cache.
 * The cache lock is taken before the age check and held through `probe_broken`, so a fresh probe
 * runs once per lifetime, and concurrent callers wait for it and reuse its result.
 */
#include "permissions/check.h"

#include <cstdio>

#include "base/log_text.h"
#include "telemetry/telemetry.h"

namespace permissions {
namespace {

// An unbound callback answers Denied.
PermissionStatus ask(const std::function<PermissionStatus()>& seam) {
    return seam ? seam() : PermissionStatus::Denied;
}

bool probe_broken(const Platform& platform, std::chrono::milliseconds deadline) {
    if (!platform.list_shareable_content) return false;
    auto listed = platform.list_shareable_content(deadline);
    if (listed) return false;
    // Only failures whose text matches `failure_means_broken` count as broken; any other failure
    // is logged and read as Granted.
    if (!failure_means_broken(listed.error())) {
        base::log_line("[permissions] shareable content probe failed: ", listed.error());
        return false;
    }
    telemetry::report_message("screen_recording_granted_but_broken", telemetry::Level::Warning, listed.error());
    return true;
}

PermissionStatus screen_recording(const Platform& platform, ProbeCache& cache, const base::Clock& clock,
                                  std::chrono::milliseconds deadline) {
    if (!platform.screen_capture_allowed || !platform.screen_capture_allowed()) return PermissionStatus::Denied;
    auto held = cache.lock();
    const auto now = clock.monotonic();
    // The age is truncated to whole seconds and must be under 30. With a probe at t=0, a check at
    // 29.9 s reads 29 s and reuses the result; a check at 30 s probes again.
    if (*held && std::chrono::duration_cast<std::chrono::seconds>(now - (*held)->at) < kProbeLifetime)
        return (*held)->broken ? PermissionStatus::GrantedButBroken : PermissionStatus::Granted;
    const bool broken = probe_broken(platform, deadline);
    *held = Probe{now, broken};
    return broken ? PermissionStatus::GrantedButBroken : PermissionStatus::Granted;
}

}  // namespace

// A plain, case-sensitive substring search anywhere in the failure text.
bool failure_means_broken(std::string_view failure) {
    return failure.find("declined TCCs") != std::string_view::npos ||
           failure.find("NoShareableContent") != std::string_view::npos;
}

PermissionReport check(const Platform& platform, ProbeCache& cache, const base::Clock& clock,
                       std::chrono::milliseconds deadline) {
    PermissionReport report;
    report.screen_recording = screen_recording(platform, cache, clock, deadline);
    report.camera = ask(platform.camera);
    report.microphone = ask(platform.microphone);
    return report;
}

}  // namespace permissions
