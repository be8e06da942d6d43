// The X11 window behind one of the shell's windows, for roles that speak to the X server
// themselves (marking a window shared or not shared for screen capture).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/shell/shell.h"

namespace platform::shell {

// Main thread. None when the window is gone or not realized on an X11 display.
std::optional<std::uint32_t> x11_window_id(const App& app, WindowId window);

}  // namespace platform::shell
