// Where one window is, for a recording of that window: its frame in the desktop's global
// coordinates (points, which are pixels here). Back-end: x11_screen_grabber.cpp.
#pragma once

#include <cstdint>
#include <optional>

#include "base/result.h"

namespace platform::capture {

struct WindowFrame {
    uint32_t id = 0;
    int32_t x = 0, y = 0;
    uint32_t width = 0, height = 0;
};

// None when no such window exists. Fails when the display cannot be reached.
base::Result<std::optional<WindowFrame>> find_window(uint32_t window_id);

// Raises the window and asks the window manager to activate it. Errors are ignored: a window
// that is gone or a display that cannot be reached changes nothing.
void activate_window(uint32_t window_id);

}  // namespace platform::capture
