/*
 * Thin command bodies: each forwards a macOS capture query unchanged and passes its result through
 * as_text, so a success keeps its value and a capture error becomes that error's text.
 */
#include "commands/capture_targets.h"

#include "capture/macos/screenshots.h"
#include "capture/macos/target_listing.h"
#include "commands/capture_text.h"

namespace commands {

base::Result<std::vector<capture::macos::WindowInfo>> list_windows() {
    return as_text(capture::macos::list_windows());
}

base::Result<std::vector<capture::macos::MonitorInfo>> list_monitors() {
    return as_text(capture::macos::list_monitors());
}

base::Result<std::vector<uint8_t>> capture_window_thumbnail(uint32_t window_id, uint32_t max_dim) {
    return as_text(capture::macos::capture_window_thumbnail(window_id, max_dim));
}

}  // namespace commands
