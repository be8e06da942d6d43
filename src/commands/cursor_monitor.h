// The display under the mouse pointer, in logical points, with the fallbacks the floating panels
// rely on (the pointer over a listed monitor, then the primary monitor, then the first one), and
// where the panels go on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace commands {

// A display in logical points, global desktop coordinates, y growing downwards.
struct LogicalRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const LogicalRect&, const LogicalRect&) = default;
};

// A monitor as the shell lists it: physical pixels and a scale factor.
struct PhysicalMonitor {
    int32_t x = 0, y = 0;
    uint32_t width = 0, height = 0;
    double scale_factor = 1.0;
};

// Where the answers come from; the program binds the windowing system's, tests their own.
class MonitorSource {
public:
    virtual ~MonitorSource() = default;
    // The display under the pointer straight from the windowing system, when it can tell.
    virtual std::optional<LogicalRect> display_at_pointer() = 0;
    virtual base::Result<std::vector<PhysicalMonitor>> monitors() = 0;
    virtual base::Result<std::pair<double, double>> pointer() = 0;  // physical pixels
    virtual base::Result<std::optional<PhysicalMonitor>> primary_monitor() = 0;
};

// Position and size divided by the scale factor (1 when it is not above 0).
LogicalRect to_logical(const PhysicalMonitor& monitor);

// The display under the pointer; else the listed monitor holding the pointer; else the primary
// monitor; else the first listed one; none when nothing is listed. Errors: "available_monitors: "
// and "primary_monitor: " with the cause.
base::Result<std::optional<LogicalRect>> monitor_at_cursor_or_fallback(MonitorSource& source);

// The post-capture panel's top-left corner: 24 points in from the display's right edge, its
// bottom 96 points above the display's bottom.
inline constexpr double kPostCaptureWidth = 360, kPostCaptureHeight = 280;
std::pair<double, double> post_capture_position(const LogicalRect& display);

// A window of w × h centred on the display.
std::pair<double, double> centred_position(const LogicalRect& display, double w, double h);

}  // namespace commands
