// The plans of the region and monitor selection overlays: which windows open, with which labels,
// pages, rectangles and focus, and what each showing is (the display, its numbering, the purpose
// or the confirmation), worked out from the shell's monitors and the capture displays before any
// window is touched. The main-thread bodies carry the plans out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"
#include "base/result.h"
#include "capture/macos/targets.h"
#include "commands/cursor_monitor.h"

namespace commands {

inline constexpr std::string_view kRegionOverlayPrefix = "region-overlay";
inline constexpr std::string_view kMonitorOverlayPrefix = "monitor-overlay";
inline constexpr std::string_view kRegionOverlayTitle = "Mivor region selector";
inline constexpr std::string_view kMonitorOverlayTitle = "Mivor monitor picker";
// Sent to a kept sheet's page as it is shown again: what this showing is (`region_overlay_showing`,
// `monitor_overlay_showing`), which its address said for the showing it was built for.
inline constexpr std::string_view kRegionOverlayOpenedEvent = "mivor:region-sheet:opened";
inline constexpr std::string_view kMonitorOverlayOpenedEvent = "mivor:monitor-sheet:opened";

// physical ÷ scale, rounded half away from zero, saturated into 32 bits; not a number gives 0.
int32_t rounded_points(double physical, double scale);

// The shortest decimal that reads back as the same double, never with an exponent ("2", "1.5").
std::string scale_text(double scale);

// "region", "rec", or "shot" for anything else (compared whole, case-sensitive).
std::string_view purpose_word(std::string_view purpose);

// A shell display is the capture display whose point origin it has: scale above 0 and both
// rounded coordinates equal. Sizes are not compared.
bool display_matches(const PhysicalMonitor& display, const capture::macos::MonitorInfo& info);

std::string region_overlay_url(const PhysicalMonitor& display, bool confirm);
std::string monitor_overlay_url(uint32_t id, size_t position, size_t count, std::string_view purpose);
// The same as the addresses say them, for a page shown again: {"monitorX", "monitorY",
// "monitorW", "monitorH" (whole points), "scale", "confirm" (a boolean)} and {"id", "index",
// "count", "purpose" (the purpose word)}.
base::json::Value region_overlay_showing(const PhysicalMonitor& display, bool confirm);
base::json::Value monitor_overlay_showing(uint32_t id, size_t position, size_t count, std::string_view purpose);

// One overlay window to open.
struct OverlayPlan {
    std::string label;
    std::string url;  // the page of a window built for this showing
    LogicalRect rect;
    bool focused = false;  // only the overlay with index 0
    base::json::Value showing;  // what a kept window's page is told of this showing
    friend bool operator==(const OverlayPlan&, const OverlayPlan&) = default;
};

using CaptureDisplays = base::Result<std::vector<capture::macos::MonitorInfo>>;
using ShellDisplays = base::Result<std::vector<PhysicalMonitor>>;

// Region overlays: every shell display, or those at the requested capture display's origin.
// `capture_displays` is read only when a display id is given.
base::Result<std::vector<OverlayPlan>> plan_region_overlays(const ShellDisplays& shell_displays,
                                                            std::optional<uint32_t> display_id,
                                                            const std::function<CaptureDisplays()>& capture_displays, bool confirm);

// Monitor overlays: one per capture display, on its matching shell display or its own rectangle.
base::Result<std::vector<OverlayPlan>> plan_monitor_overlays(const CaptureDisplays& capture_displays,
                                                             const std::function<ShellDisplays()>& shell_displays,
                                                             std::string_view purpose);

}  // namespace commands
