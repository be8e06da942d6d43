// What the front end may capture: the displays (MonitorInfo) and the capturable windows
// (WindowInfo) made from the platform's shareable content by fixed rules.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"
#include "platform/capture/shareable_content.h"

namespace capture::macos {

struct MonitorInfo {
    uint32_t id = 0;
    std::string name;  // the output's name ("DP-1"); "Display 2" by position for an unnamed one
    int32_t x = 0;     // frame in global points
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    double scale_factor = 1.0;
    bool is_primary = false;  // the first display's id
    friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

struct WindowInfo {
    uint32_t id = 0;
    std::string title;     // as the window reports it, untrimmed
    std::string app_name;  // the owning application's name, untrimmed; "" when none
    uint32_t width = 0;    // frame size in points, truncated
    uint32_t height = 0;
    bool is_on_screen = false;
    uint32_t display_id = 0;  // the display holding the window's centre, else the first; 0: none
    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

struct CaptureTargets {
    std::vector<WindowInfo> windows;
    std::vector<MonitorInfo> monitors;
    friend bool operator==(const CaptureTargets&, const CaptureTargets&) = default;
};

// Applications whose windows are never offered, by identifier, compared whole.
extern const std::array<std::string_view, 22> kDeniedBundleIds;

// The displays in the platform's order, named and flagged as MonitorInfo says.
std::vector<MonitorInfo> monitor_infos(const std::vector<platform::capture::Display>& displays);

// The window as offered to the user, or none when a rule drops it: only ordinary windows (layer
// 0) of applications not on the deny-list, at least 50 x 50 points, with a title or an
// application name, not of an application whose name begins with "#"; an untitled window also
// needs 500 x 350 points, a width at most 6 times its height, and an application that is not a
// helper.
std::optional<WindowInfo> capturable_window(
    const platform::capture::Window& window,
    const std::vector<platform::capture::Display>& displays);

// Both lists from one view of the desktop.
CaptureTargets capture_targets(const platform::capture::ShareableContent& content);

base::json::Value to_json(const MonitorInfo& monitor);
base::json::Value to_json(const WindowInfo& window);
base::json::Value to_json(const std::vector<MonitorInfo>& monitors);
base::json::Value to_json(const std::vector<WindowInfo>& windows);

}  // namespace capture::macos
