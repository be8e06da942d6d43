/*
 * Works out, from the shell's physical displays and the capture displays, which selection overlay
 * windows to open. Each plan gets a label built from a prefix and an index, a page address and a
 * JSON showing built from the same rounded point values, a logical rectangle, and focus when its
 * index is 0. A shell display and a capture display are paired when the shell display's origin,
 * divided by its scale and rounded, equals the capture display's integer origin. The region plan
 * starts from the shell displays and reads the capture displays only to narrow them to one id. The
 * monitor plan starts from the capture displays and reads the shell displays only to place each
 * overlay.
 */
#include "commands/selection_overlays.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace commands {

int32_t rounded_points(double physical, double scale) {
    // Example: physical 2561 at scale 2 gives 1280.5, which rounds to 1281, and -1 at scale 2
    // gives -0.5, which rounds to -1. A zero scale gives an infinity, which the clamps below turn
    // into the int32 limits, or NaN when physical is also 0.
    const double v = std::round(physical / scale);
    if (std::isnan(v)) return 0;
    if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(v);
}

std::string scale_text(double scale) {
    char buffer[400];
    // Fixed format with no precision given writes the shortest digits that read back as the same
    // double, so 2.0 prints as "2". The 400-byte buffer leaves room for the long digit runs that
    // fixed notation gives very large or very small values, and a failed conversion yields "0".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, scale, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
}

std::string_view purpose_word(std::string_view purpose) {
    if (purpose == "region") return "region";
    if (purpose == "rec") return "rec";
    return "shot";
}

bool display_matches(const PhysicalMonitor& d, const capture::macos::MonitorInfo& info) {
    // A non-positive scale cannot be divided by, so such a display never matches any capture
    // display.
    if (d.scale_factor <= 0) return false;
    return rounded_points(d.x, d.scale_factor) == info.x && rounded_points(d.y, d.scale_factor) == info.y;
}

std::string region_overlay_url(const PhysicalMonitor& d, bool confirm) {
    const double s = d.scale_factor;
    return "index.html?overlay=region&monitorX=" + std::to_string(rounded_points(d.x, s)) +
           "&monitorY=" + std::to_string(rounded_points(d.y, s)) +
           "&monitorW=" + std::to_string(rounded_points(d.width, s)) +
           "&monitorH=" + std::to_string(rounded_points(d.height, s)) + "&scale=" + scale_text(s) +
           "&confirm=" + (confirm ? "1" : "0");
}

std::string monitor_overlay_url(uint32_t id, size_t position, size_t count, std::string_view purpose) {
    return "index.html?overlay=monitor&id=" + std::to_string(id) + "&index=" + std::to_string(position) +
           "&count=" + std::to_string(count) + "&purpose=" + std::string(purpose_word(purpose));
}

base::json::Value region_overlay_showing(const PhysicalMonitor& d, bool confirm) {
    // The address and the showing carry the same rounded numbers, so a page built for a showing
    // and a kept page told of it see identical values. Only the scale differs in form: here it is
    // the raw double, not scale_text.
    const double s = d.scale_factor;
    return base::json::Object{{"monitorX", rounded_points(d.x, s)},
                              {"monitorY", rounded_points(d.y, s)},
                              {"monitorW", rounded_points(d.width, s)},
                              {"monitorH", rounded_points(d.height, s)},
                              {"scale", s},
                              {"confirm", confirm}};
}

base::json::Value monitor_overlay_showing(uint32_t id, size_t position, size_t count, std::string_view purpose) {
    return base::json::Object{{"id", id}, {"index", position}, {"count", count}, {"purpose", purpose_word(purpose)}};
}

namespace {

// The display's rectangle in logical points, unrounded.
LogicalRect points_of(const PhysicalMonitor& d) {
    // Unlike rounded_points, this does no rounding, so fractional points are kept: a 2561-pixel
    // width at scale 2 gives 1280.5.
    const double s = d.scale_factor;
    return LogicalRect{d.x / s, d.y / s, d.width / s, d.height / s};
}

// For example, prefix "region-overlay" with index 2 gives "region-overlay-2".
std::string label(std::string_view prefix, size_t index) { return std::string(prefix) + "-" + std::to_string(index); }

}  // namespace

base::Result<std::vector<OverlayPlan>> plan_region_overlays(const ShellDisplays& shell_displays,
                                                            std::optional<uint32_t> display_id,
                                                            const std::function<CaptureDisplays()>& capture_displays,
                                                            bool confirm) {
    // A failed shell query is reported before emptiness is checked. The list is copied so that
    // filtering leaves the caller's result untouched.
    if (!shell_displays) return base::fail("available_monitors: ", shell_displays.error());
    if (shell_displays->empty()) return base::fail("no monitors available");
    std::vector<PhysicalMonitor> displays = *shell_displays;
    if (display_id) {
        auto captured = capture_displays();
        if (!captured) return std::unexpected(captured.error());
        const capture::macos::MonitorInfo* wanted = nullptr;
        for (const auto& info : *captured)
            if (info.id == *display_id) {
                wanted = &info;
                break;
            }
        if (wanted == nullptr) return base::fail("display_id ", std::to_string(*display_id), " not found");
        // Keeps every shell display whose rounded origin equals the wanted display's origin, so
        // more than one can remain. The indexes below are counted from 0 over the displays that
        // remain.
        std::erase_if(displays, [&](const PhysicalMonitor& d) { return !display_matches(d, *wanted); });
        if (displays.empty()) return base::fail("no monitors matched display_id");
    }
    std::vector<OverlayPlan> plans;
    for (size_t i = 0; i < displays.size(); ++i) {
        const auto& d = displays[i];
        // The test is written as not-greater-than-zero so that a NaN scale is skipped too. Labels
        // can then have gaps, such as region-overlay-0 and region-overlay-2, and if display 0 is
        // the one skipped, no plan is focused.
        if (!(d.scale_factor > 0)) continue;  // skipped, but its index stays used
        plans.push_back({label(kRegionOverlayPrefix, i), region_overlay_url(d, confirm), points_of(d), i == 0,
                         region_overlay_showing(d, confirm)});
    }
    return plans;
}

base::Result<std::vector<OverlayPlan>> plan_monitor_overlays(const CaptureDisplays& capture_displays,
                                                             const std::function<ShellDisplays()>& shell_displays,
                                                             std::string_view purpose) {
    if (!capture_displays) return std::unexpected(capture_displays.error());
    if (capture_displays->empty()) return base::fail("no monitors available");
    auto shell = shell_displays();
    // The shell displays are fetched once for all capture displays. A failure here fails the whole
    // plan rather than falling back to the capture rectangles.
    if (!shell) return base::fail("available_monitors: ", shell.error());
    std::vector<OverlayPlan> plans;
    const size_t count = capture_displays->size();
    for (size_t i = 0; i < count; ++i) {
        const auto& info = (*capture_displays)[i];
        // With no matching shell display, the capture display's own integer rectangle is used as
        // points.
        LogicalRect rect{double(info.x), double(info.y), double(info.width), double(info.height)};
        for (const auto& d : *shell)
            if (display_matches(d, info)) {
                rect = points_of(d);
                break;
            }
        // The label uses the 0-based index, while the page and the showing get the 1-based
        // position. For example, the second of three displays is labelled monitor-overlay-1 and is
        // shown index 2 with count 3.
        plans.push_back({label(kMonitorOverlayPrefix, i), monitor_overlay_url(info.id, i + 1, count, purpose), rect, i == 0,
                         monitor_overlay_showing(info.id, i + 1, count, purpose)});
    }
    return plans;
}

}  // namespace commands
