// The validation's steps on the program's own windows: the camera overlay shown until its page
// reports a running camera, and the main window shown, hidden, focused and measured. They address
// the windows by label through the shell and leave the main window's visibility record and the
// pages alone.
//
// Threads: any thread but the main one. Each step hands its window work to the main thread and
// blocks until it is done; the overlay's wait blocks too, and would starve the very loop that
// delivers the report if it ran there.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/json/value.h"
#include "base/result.h"
#include "platform/shell/shell.h"
#include "video/scope.h"

namespace capture_validation {

inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kOverlayLabel = "camera-overlay";
inline constexpr const char* kStreamReadyEvent = "mivor:camera-overlay:stream-ready";
inline constexpr const char* kStreamErrorEvent = "mivor:camera-overlay:stream-error";
inline constexpr std::chrono::milliseconds kStreamReportLimit{6000};

// What an overlay report says: the stream-ready payload as it came, or the stream-error text.
struct StreamReport {
    bool ready = false;
    base::json::Value value;  // ready: the payload
    std::string error;        // not ready: the message
};
StreamReport ready_report(const base::json::Value& payload);
// The payload's "message" when it is a string, else "camera stream error".
StreamReport error_report(const base::json::Value& payload);

// A window's outer size in physical pixels as logical points: each side divided by the scale
// factor, unrounded.
std::pair<double, double> logical_size(std::uint32_t width, std::uint32_t height, double scale);
// Fine when the visibility read is the one asked for, else "main visible=<read>, expected <asked>".
base::Status visibility_matches(bool read, bool asked);

// Shows the camera overlay (the show_camera_overlay body, handed in) and waits for the overlay
// page's first report, at most `limit` from the end of the show. Reports from any other window
// are ignored. The listeners go in before the show, so a report sent while the show is still
// running counts, and are removed whatever the outcome. Refused on the main thread.
using ShowOverlay = std::function<base::Status(const platform::shell::App&, const video::VideoScope&)>;
base::Result<base::json::Value> show_camera_and_wait(const platform::shell::App& app, const video::VideoScope& scope,
                                                     const ShowOverlay& show,
                                                     std::chrono::milliseconds limit = kStreamReportLimit);

// One focus request for the main window; "main window not available" without one.
base::Status focus_main(const platform::shell::App& app);
// Shows or hides the main window, then checks what the shell reports: "main visible=<read>,
// expected <asked>" when they differ.
base::Status set_main_visible(const platform::shell::App& app, bool visible);
// The overlay's outer size divided by its scale factor, unrounded.
base::Result<std::pair<double, double>> camera_overlay_logical_size(const platform::shell::App& app);

}  // namespace capture_validation
