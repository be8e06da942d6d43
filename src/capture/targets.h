// The portable face of capture-target listing; the work is capture::macos's.
#pragma once

#include <vector>

#include "capture/macos/target_listing.h"

namespace capture {

using macos::CaptureError;
using macos::CaptureResult;
using macos::MonitorInfo;
using macos::WindowInfo;

inline CaptureResult<std::vector<WindowInfo>> list_windows() { return macos::list_windows(); }
inline CaptureResult<std::vector<MonitorInfo>> list_monitors() { return macos::list_monitors(); }

// Fills the capture-target cache ahead of a listing (the window picker runs it on the blocking
// pool while it builds its window) and drops the result, failures included. Thread-safe.
void prewarm_capture_targets();

}  // namespace capture
