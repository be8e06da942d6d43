// Command bodies of the capture-target queries of the front end: the window and monitor lists
// for the pickers and the window picker's thumbnails. Run synchronously on the main thread by
// the dispatch; failures answer the capture error's text.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "capture/macos/targets.h"

namespace commands {

// `list_windows`: the capturable windows (answered as a JSON list of WindowInfo).
base::Result<std::vector<capture::macos::WindowInfo>> list_windows();
// `list_monitors`: the displays (answered as a JSON list of MonitorInfo).
base::Result<std::vector<capture::macos::MonitorInfo>> list_monitors();
// `capture_window_thumbnail` {windowId, maxDim}: WebP bytes, answered raw (not JSON).
base::Result<std::vector<uint8_t>> capture_window_thumbnail(uint32_t window_id, uint32_t max_dim);

}  // namespace commands
