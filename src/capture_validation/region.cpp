#include "capture_validation/region.h"

#include <algorithm>

namespace capture_validation {

Region centered_region(const capture::macos::MonitorInfo& display) {
    const uint32_t w = std::min<uint32_t>(std::max<uint32_t>(display.width, 360), 640);
    const uint32_t h = std::min<uint32_t>(std::max<uint32_t>(display.height, 320), 480);
    // The subtraction stops at 0 and the halving drops the remainder; the sum wraps like the
    // signed coordinates it lands in.
    const uint32_t dx = (display.width > w ? display.width - w : 0) / 2;
    const uint32_t dy = (display.height > h ? display.height - h : 0) / 2;
    return Region{int32_t(uint32_t(display.x) + dx), int32_t(uint32_t(display.y) + dy), w, h};
}

}  // namespace capture_validation
