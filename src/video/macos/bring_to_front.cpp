#include "video/macos/bring_to_front.h"

#include "platform/capture/window_lookup.h"

namespace video::macos {

void bring_window_app_to_front(uint32_t window_id) {
    auto found = platform::capture::find_window(window_id);
    if (!found || !*found) return;
    platform::capture::activate_window(window_id);
}

}  // namespace video::macos
