// The region the capture validation records: the middle of the primary display.
#pragma once

#include <cstdint>

#include "capture/macos/targets.h"

namespace capture_validation {

struct Region {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t w = 0;
    uint32_t h = 0;
    friend bool operator==(const Region&, const Region&) = default;
};

// 360…640 by 320…480 points, centred on the display; a smaller display gets a region from its
// own origin that reaches past its right or bottom edge.
Region centered_region(const capture::macos::MonitorInfo& display);

}  // namespace capture_validation
