/*
 * Looks up the window in the current shareable content and activates it only if it is listed; if
 * the listing is unavailable or the id is unknown, the call returns without doing anything.
 */
#include "video/macos/bring_to_front.h"

#include <algorithm>

#include "platform/capture/shareable_content.h"
#include "platform/capture/window_activation.h"

namespace video::macos {

void bring_window_app_to_front(uint32_t window_id) {
    auto content = platform::capture::shareable_content();
    if (!content) return;
    const auto& windows = content->windows;
    if (std::none_of(windows.begin(), windows.end(), [&](const auto& w) { return w.id == window_id; })) return;
    platform::capture::activate_window(window_id);
}

}  // namespace video::macos
