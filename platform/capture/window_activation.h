// Bringing a window to the front, as a recording of that window starts. Back-end:
// x11_window_activation.cpp.
#pragma once

#include <cstdint>

namespace platform::capture {

// Raises the window and asks the window manager to activate it. Errors are ignored: a window
// that is gone or a display that cannot be reached changes nothing.
void activate_window(uint32_t window_id);

}  // namespace platform::capture
