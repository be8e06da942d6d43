/*
 * Reduces the monitor source's answers to one display rectangle in logical points, trying each
 * fallback in turn, and computes panel corners from that rectangle by plain arithmetic.
 */
#include "commands/cursor_monitor.h"

namespace commands {

LogicalRect to_logical(const PhysicalMonitor& m) {
    // A monitor at x 2880, width 2880, scale 2 gives x 1440, width 1440; a zero or negative scale
    // counts as 1.
    const double s = m.scale_factor > 0 ? m.scale_factor : 1.0;
    return LogicalRect{double(m.x) / s, double(m.y) / s, double(m.width) / s, double(m.height) / s};
}

base::Result<std::optional<LogicalRect>> monitor_at_cursor_or_fallback(MonitorSource& source) {
    if (auto direct = source.display_at_pointer()) return direct;
    auto monitors = source.monitors();
    if (!monitors) return base::fail("available_monitors: ", monitors.error());
    // A pointer that cannot be read is no failure: the primary monitor stands in.
    if (auto pointer = source.pointer()) {
        const auto [px, py] = *pointer;
        // The test is half-open, so a pointer exactly on one monitor's right edge belongs to the
        // next monitor.
        for (const auto& m : *monitors)
            if (px >= m.x && py >= m.y && px < double(m.x) + m.width && py < double(m.y) + m.height)
                return std::optional(to_logical(m));
    }
    // An unreadable pointer is tolerated, but a failed primary lookup is an error.
    auto primary = source.primary_monitor();
    if (!primary) return base::fail("primary_monitor: ", primary.error());
    if (*primary) return std::optional(to_logical(**primary));
    if (!monitors->empty()) return std::optional(to_logical(monitors->front()));
    return std::optional<LogicalRect>{};
}

std::pair<double, double> post_capture_position(const LogicalRect& d) {
    // A display at 0,0 of 1440×900 gives (1440−360−24, 900−280−96) = (1056, 524).
    return {d.x + d.width - kPostCaptureWidth - 24, d.y + d.height - kPostCaptureHeight - 96};
}

std::pair<double, double> centred_position(const LogicalRect& d, double w, double h) {
    return {d.x + (d.width - w) / 2, d.y + (d.height - h) / 2};
}

}  // namespace commands
