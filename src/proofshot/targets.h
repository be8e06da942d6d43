// What proofshot captures and records: the display, a small centred region of
// it and one application window, chosen once per run from the engine's lists.
#pragma once

#include <cstdint>
#include <vector>

#include "base/json/value.h"
#include "proofshot/engine.h"

namespace proofshot {

// A rectangle in points of the global desktop space.
struct Region {
    int32_t x = 0, y = 0;
    uint32_t w = 0, h = 0;
    friend bool operator==(const Region&, const Region&) = default;
};

struct PixelSize {
    uint32_t width = 0, height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The first display marked primary, else the first one. The list is not empty.
const MonitorInfo& select_display(const std::vector<MonitorInfo>& displays);

// 360 x 240 points centred on the display; a smaller display gets its own size,
// but at least 120 x 90 points starting at its origin.
Region validation_region(const MonitorInfo& display);

// A window a user would call one: a height above 0 and a title that is not
// blank, or, untitled, at least 220 points high and at most 6 times as wide.
bool is_content_window(const WindowInfo& window);

// The content window of the largest area (the last of equal ones); when there
// is none, the largest window of all, which then fails the content test. Null
// for an empty list.
const WindowInfo* select_window(const std::vector<WindowInfo>& windows);

// The scale factor of the first display whose id is the window's display_id,
// else the selected display's.
double window_scale(const WindowInfo& window, const std::vector<MonitorInfo>& displays,
                    const MonitorInfo& selected);

// (w × scale, h × scale), each rounded half away from zero and saturated to 32 bits.
PixelSize expected_pixel_size(double w, double h, double scale);

// The JSON objects of the listing checks (one member per field).
base::json::Value monitor_json(const MonitorInfo& monitor);
base::json::Value window_json(const WindowInfo& window);

// The targets' descriptions in the screenshot and recording checks.
base::json::Value display_description(const MonitorInfo& display);
base::json::Value region_description(const Region& region, double scale);
base::json::Value window_description(const WindowInfo& window, double scale);

}  // namespace proofshot
