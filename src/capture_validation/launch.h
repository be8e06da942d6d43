// The capture validation inside the running program: the launch from the setup hook, and the
// scenario's services bound to the program's real windows, permissions and recorder.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "capture_validation/scenario.h"
#include "platform/shell/shell.h"
#include "runtime/runtime.h"
#include "video/scope.h"

namespace capture_validation {

// The camera the overlay's page sees: WebKit's built-in fake camera when this is "mock" (machines
// without one, CI), the machine's own otherwise.
inline constexpr const char* kCameraVariable = "MIVOR_CAMERA";
// Whether the environment asks for that fake camera.
bool mock_camera_asked();
// A test setting: present, the overlay is made shared again after each show, so its pixels reach
// the recording and the exclusion check must catch it.
inline constexpr const char* kShareOverlayVariable = "MIVOR_CAPTURE_VALIDATION_TEST_SHARE_OVERLAY";

// The camera overlay's two command bodies, from the program's command module.
struct OverlayCommands {
    std::function<base::Status(const platform::shell::App&, const video::VideoScope&)> show;
    std::function<base::Status(const platform::shell::App&)> hide;
};

struct LaunchSettings {
    OverlayCommands overlay;
    bool mock_camera = false;
    bool share_overlay = false;
};

// The settings the environment asks for.
LaunchSettings launch_settings_from_environment(OverlayCommands overlay);

// The scenario's services on the running program.
ScenarioServices program_services(const platform::shell::App& app, const LaunchSettings& settings);

// Main thread, the setup hook's last step. Unless MIVOR_CAPTURE_VALIDATION_MODE is exactly
// "camera" it does nothing. Otherwise it chooses the artifacts folder and the start time and runs
// the validation on the runtime's blocking pool, detached: scenario, manifest, then the exit
// request with the run's status. Returns at once.
void spawn_if_requested(const platform::shell::App& app, runtime::Runtime& runtime, const LaunchSettings& settings);

}  // namespace capture_validation
