// Command bodies of the three screenshot commands. The dispatch runs each as one job on the
// blocking pool and answers the WebP bytes raw; a job that does not complete answers "capture
// screenshot task: ", "capture window task: " or "capture region task: " followed by the
// runtime's reason. Failures of the bodies answer the capture error's text. Thread-safe: they
// share no state and may run in parallel.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"

namespace commands {

inline constexpr const char* kCaptureScreenshotTask = "capture screenshot task: ";
inline constexpr const char* kCaptureWindowTask = "capture window task: ";
inline constexpr const char* kCaptureRegionTask = "capture region task: ";

// `capture_screenshot` {displayId?}: the display, or the first one for an absent, null or
// unknown id.
base::Result<std::vector<uint8_t>> capture_screenshot(std::optional<uint32_t> display_id);
// `capture_window` {windowId}.
base::Result<std::vector<uint8_t>> capture_window(uint32_t window_id);
// `capture_region` {x, y, w, h}: global points.
base::Result<std::vector<uint8_t>> capture_region(int32_t x, int32_t y, uint32_t w, uint32_t h);

}  // namespace commands
