/*
 * Picks the capture targets (the primary or first display, a centred region of it, the largest
 * window that looks like content) and builds the JSON that describes displays, windows and those
 * targets. The description builders share one helper that adds the expected pixel size at a given
 * scale, so each check can compare a capture's dimensions with what the points and scale factor
 * predict.
 */
#include "proofshot/targets.h"

#include <algorithm>
#include <limits>

#include "base/numeric.h"
#include "base/utf8.h"

namespace proofshot {

using base::json::Object;
using base::json::Value;

namespace {

// An axis of the validation region: the size clamped to [lo, hi] and centred,
// the odd point going to the far side.
void centre(int32_t origin, uint32_t size, uint32_t lo, uint32_t hi, int32_t* start, uint32_t* length) {
    *length = std::clamp(size, lo, hi);
    // saturating_sub keeps a display smaller than `lo` from going negative, so its offset is 0 and
    // the region starts at the origin; for a width of 1920 the length is 360 and the offset is
    // (1920 − 360) / 2 = 780.
    const int64_t offset = base::saturating_sub(size, *length) / 2;
    *start = static_cast<int32_t>(std::clamp<int64_t>(int64_t(origin) + offset,
                                                      std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max()));
}

// Widened to 64 bits before multiplying, so two large 32-bit sides cannot overflow the product.
uint64_t area(const WindowInfo& window) { return uint64_t(window.width) * window.height; }

// The largest of the windows that pass `keep`, the last of equal ones.
template <class Keep>
const WindowInfo* largest(const std::vector<WindowInfo>& windows, Keep keep) {
    const WindowInfo* best = nullptr;
    for (const auto& window : windows)
        if (keep(window) && (!best || area(window) >= area(*best))) best = &window;
    return best;
}

// The expected pixel size and the scale as members of a description.
Object sized(Object members, double w, double h, double scale) {
    // For example a 1440 × 900 display at scale 2 expects 2880 × 1800 pixels.
    const PixelSize expected = expected_pixel_size(w, h, scale);
    members.push_back({"expected_pixel_width", expected.width});
    members.push_back({"expected_pixel_height", expected.height});
    members.push_back({"scale_factor", scale});
    return members;
}

}  // namespace

const MonitorInfo& select_display(const std::vector<MonitorInfo>& displays) {
    auto primary = std::find_if(displays.begin(), displays.end(), [](const auto& d) { return d.is_primary; });
    // Relies on the caller's promise that the list is not empty; front() of an empty list is
    // undefined.
    return primary != displays.end() ? *primary : displays.front();
}

Region validation_region(const MonitorInfo& display) {
    Region region;
    // Width is clamped to 120..360 points and height to 90..240, so a 361-point-wide display gets
    // offset 0 and its spare point falls on the right.
    centre(display.x, display.width, 120, 360, &region.x, &region.w);
    centre(display.y, display.height, 90, 240, &region.y, &region.h);
    return region;
}

bool is_content_window(const WindowInfo& window) {
    if (window.height == 0) return false;
    if (!base::utf8::trim(window.title).empty()) return true;
    // Width is divided by height only after the zero check above; for example an untitled 1440 ×
    // 240 window passes (ratio 6.0), while a 1500 × 240 one (6.25) or any untitled window under
    // 220 points high fails.
    return window.height >= 220 && double(window.width) / double(window.height) <= 6.0;
}

const WindowInfo* select_window(const std::vector<WindowInfo>& windows) {
    if (auto content = largest(windows, is_content_window)) return content;
    // Only reached when no window passes the content test, so what it returns is the largest
    // window overall, or null for an empty list.
    return largest(windows, [](const WindowInfo&) { return true; });
}

double window_scale(const WindowInfo& window, const std::vector<MonitorInfo>& displays,
                    const MonitorInfo& selected) {
    for (const auto& display : displays)
        if (display.id == window.display_id) return display.scale_factor;
    // A window whose display_id matches no listed display falls back to the selected display's
    // scale.
    return selected.scale_factor;
}

PixelSize expected_pixel_size(double w, double h, double scale) {
    return {base::round_to_u32(w * scale), base::round_to_u32(h * scale)};
}

Value monitor_json(const MonitorInfo& m) {
    return Object{
        {"id", m.id},         {"name", m.name},     {"x", m.x},
        {"y", m.y},           {"width", m.width},   {"height", m.height},
        {"scale_factor", m.scale_factor},           {"is_primary", m.is_primary},
    };
}

Value window_json(const WindowInfo& w) {
    return Object{
        {"id", w.id},         {"title", w.title},   {"app_name", w.app_name},
        {"width", w.width},   {"height", w.height}, {"is_on_screen", w.is_on_screen},
        {"display_id", w.display_id},
    };
}

Value display_description(const MonitorInfo& d) {
    // The point width and height are both recorded and fed to the expected size, so the
    // description shows input and prediction side by side.
    return sized({{"display_id", d.id}, {"w", d.width}, {"h", d.height}}, d.width, d.height, d.scale_factor);
}

Value region_description(const Region& r, double scale) {
    return sized({{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}}, r.w, r.h, scale);
}

Value window_description(const WindowInfo& w, double scale) {
    return sized({{"window_id", w.id}, {"title", w.title}, {"app_name", w.app_name}, {"w", w.width},
                  {"h", w.height}},
                 w.width, w.height, scale);
}

}  // namespace proofshot
