// The permission commands of the front end. Their platform side is bound once by the program
// (platform_bindings::bind_permissions); unbound, every permission reads as denied and opening the
// settings answers "no desktop settings opener is bound in this program".
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "permissions/check.h"

namespace permissions {

struct Environment {
    Platform platform;
    const base::Clock* clock = &base::system_clock();
    std::chrono::milliseconds probe_deadline = kProbeDeadline;
    // Opens the desktop's settings on the page for a known pane name.
    std::function<base::Status(std::string_view pane)> open_settings;
};

// The program's one environment and probe cache. Thread-safe; bind before the first command.
void bind(Environment environment);
Environment bound_environment();
ProbeCache& shared_probe_cache();

// The panes the front end names.
bool known_pane(std::string_view pane);

PermissionReport check_permissions(const Environment& environment, ProbeCache& cache);
// X11 asks nobody: a request answers the state as it is.
PermissionStatus request_screen_recording_permission(const Environment& environment);
PermissionStatus request_camera_permission(const Environment& environment);
PermissionStatus request_microphone_permission(const Environment& environment);
// "unknown privacy pane: <pane>" for a name outside the table.
base::Status open_privacy_settings(const Environment& environment, std::string_view pane);

}  // namespace permissions
