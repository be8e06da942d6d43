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
#include "capture_validation/overlay_exclusion.h"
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
    // `still_clock`: when the overlay was off, on, hidden and on again, from the scenario's own
    // clock (still_clock below).
    std::function<base::Status(const std::filesystem::path& movie, const Region&, std::vector<Check>&, double overlay_w,
                               double overlay_h, const StillClock& still_clock)>
        analyze;
    base::Sleeper* sleeper = &base::real_sleeper();
    const base::Clock* clock = &base::system_clock();
};

inline constexpr const char* kRecordingCopyName = "camera-toggle-region-with-mic.mov";

// The moments of the overlay's states while recording, on the scenario's monotonic clock. Each
// state lasts from the end of the step that made it to the start of the step that ends it.
struct OverlayMoments {
    std::chrono::steady_clock::time_point recording;  // the recorder's start returned
    std::chrono::steady_clock::time_point first_show;  // the first show began
    std::chrono::steady_clock::time_point shown;       // the overlay reported its stream
    std::chrono::steady_clock::time_point hide;        // the hide began
    std::chrono::steady_clock::time_point hidden;      // the hide ended
    std::chrono::steady_clock::time_point second_show;
    std::chrono::steady_clock::time_point shown_again;
    std::chrono::steady_clock::time_point main_shown;  // the main window's show began
    std::chrono::steady_clock::time_point stop;        // the recorder's stop was asked
};
// The middle of each state in seconds after the recorder's start returned, in kFrames order (as
// far from either change as can be, so a late show moves no still into another state), and the
// stop's moment.
StillClock still_clock(const OverlayMoments& moments);

// The camera's status: at once when decided, else polled every 0.5 s up to 40 times.
std::string wait_for_camera_permission(const ScenarioServices& services);

// Runs the steps in order, appending their checks; the first step that cannot go on answers its
// error text. A recording the scenario started is stopped before such an answer (its movie stays
// in the recorder's data folder), so the run can always end.
base::Status run_scenario(const ScenarioServices& services, const std::filesystem::path& artifact_dir,
                          std::vector<Check>& checks);

}  // namespace capture_validation
