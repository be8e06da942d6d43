// Which windows the saved-window-state add-on remembers between runs.
#pragma once

#include <string_view>

namespace lib {

// False for the windows that place themselves each time they open: every region and monitor
// overlay (labels starting "region-overlay" or "monitor-overlay"), every window picker (labels
// starting "window-picker-"), and exactly "debugger",
// "recorder-controls", "post-capture-hud" and "capture-launcher". True for every other label.
bool tracks_window_state(std::string_view label);

}  // namespace lib
