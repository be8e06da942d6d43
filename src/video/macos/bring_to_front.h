// Brings the application that owns a window to the front, before the recorder tool records
// that window.
#pragma once

#include <cstdint>

namespace video::macos {

// Never fails: a window that is not listed or cannot be activated changes nothing.
void bring_window_app_to_front(uint32_t window_id);

}  // namespace video::macos
