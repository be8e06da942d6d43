/*
 * Each command hands its arguments to the matching macOS capture call and returns that call's
 * result through as_text, so the three differ only in which image they ask for.
 */
#include "commands/screenshots.h"

#include "capture/macos/screenshots.h"
#include "commands/capture_text.h"

namespace commands {

base::Result<std::vector<uint8_t>> capture_screenshot(std::optional<uint32_t> display_id) {
    return as_text(capture::macos::capture_fullscreen_image(display_id));
}

base::Result<std::vector<uint8_t>> capture_window(uint32_t window_id) {
    return as_text(capture::macos::capture_window_image(window_id));
}

base::Result<std::vector<uint8_t>> capture_region(int32_t x, int32_t y, uint32_t w, uint32_t h) {
    return as_text(capture::macos::capture_region_image(x, y, w, h));
}

}  // namespace commands
