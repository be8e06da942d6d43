// What can be recorded: the displays (and, later, the windows) of the desktop, in the terms the
// recorder uses. Back-end: x11_shareable_content.cpp (XRandR monitors).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform::capture {

// One monitor of the desktop. Frames are in the desktop's global coordinates (the origin is the
// top-left corner of the X screen). Sizes are in points; on this platform a point is a pixel, so
// pixel_width/pixel_height equal width/height.
struct Display {
    uint32_t id = 0;  // non-zero, stable while the display server runs
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pixel_width = 0;
    uint32_t pixel_height = 0;
    bool primary = false;
    std::string name;  // the monitor's name ("DP-1", "screen", or one set by xrandr --setmonitor)

    friend bool operator==(const Display&, const Display&) = default;
};

// The active monitors, the primary one first and the others in the server's order. Exactly one
// is primary: when the server names no primary monitor, the first one is.
// Thread-safe: each call uses its own connection to $DISPLAY.
// Fails with "open X display: cannot connect to \":7\"" when there is no display.
base::Result<std::vector<Display>> displays();

}  // namespace platform::capture
