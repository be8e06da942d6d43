// The one scenario, "camera_overlay_region_recording_with_mic": with the program's own windows,
// permissions and recorder it records the middle of the primary display with the microphone while
// the camera overlay shows, hides and shows again, then hands the movie to the analysis. Every
// outside effect and wait is injected, so the same steps run against the real program and, in
// tests, against scripted ones.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/json/value.h"
#include "base/result.h"
#include "capture/macos/targets.h"
#include "capture_validation/check.h"
#include "capture_validation/region.h"
#include "video/audio_options.h"
#include "video/macos/stop_info.h"
#include "video/scope.h"

namespace capture_validation {

struct ScenarioServices {
    std::function<base::Status(bool visible)> set_main_visible;
    std::function<base::Status()> focus_main;
    std::function<bool()> request_screen_capture_access;
    // The displays, or the capture error's text.
    std::function<base::Result<std::vector<capture::macos::MonitorInfo>>()> list_monitors;
    // Permission statuses as their names: "not_determined", "denied", "restricted", "granted", …
    std::function<std::string()> request_camera;  // asks when undecided; answers the current status
    std::function<std::string()> camera_status;   // the camera member of a permission check
    std::function<base::Status(const std::filesystem::path& data_dir, const video::VideoScope&,
                               const video::RecordingAudioOptions&)>
        start_recording;
    std::function<base::Result<video::macos::VideoStopInfo>()> stop_recording;
    std::function<base::Result<base::json::Value>(const video::VideoScope&)> show_camera_and_wait;
    std::function<base::Result<std::pair<double, double>>()> camera_overlay_logical_size;
    std::function<base::Status()> hide_camera_overlay;
    std::function<base::Status(const std::filesystem::path& movie, const Region&, std::vector<Check>&, double overlay_w,
                               double overlay_h)>
        analyze;
    base::Sleeper* sleeper = &base::real_sleeper();
};

inline constexpr const char* kRecordingCopyName = "camera-toggle-region-with-mic.mov";

// The camera's status: at once when decided, else polled every 0.5 s up to 40 times.
std::string wait_for_camera_permission(const ScenarioServices& services);

// Runs the steps in order, appending their checks; the first step that cannot go on answers its
// error text. A recording the scenario started is stopped before such an answer (its movie stays
// in the recorder's data folder), so the run can always end.
base::Status run_scenario(const ScenarioServices& services, const std::filesystem::path& artifact_dir,
                          std::vector<Check>& checks);

}  // namespace capture_validation
