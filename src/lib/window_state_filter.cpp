#include "lib/window_state_filter.h"

#include <array>

namespace lib {

bool tracks_window_state(std::string_view label) {
    // Overlays carry a per-monitor or per-request suffix, so they are matched by prefix. Every
    // window picker has a label of its own: kept, they would grow the file without bound.
    if (label.starts_with("region-overlay") || label.starts_with("monitor-overlay") ||
        label.starts_with("window-picker-"))
        return false;
    constexpr std::array<std::string_view, 4> kPlacedByCode = {"debugger", "recorder-controls", "post-capture-hud",
                                                               "capture-launcher"};
    for (auto excluded : kPlacedByCode)
        if (label == excluded) return false;
    return true;
}

}  // namespace lib
