// What proofshot uses of the recording engine, behind one interface: the
// program binds the engine's portable capture:: and video:: entry points
// (src/bin/proofshot), and tests put a fake in its place to drive the run
// order, the skips and the texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "capture/targets.h"
#include "video/audio_options.h"
#include "video/macos/stop_info.h"
#include "video/scope.h"

namespace proofshot {

using capture::MonitorInfo;
using capture::WindowInfo;

using video::macos::VideoStopInfo;

// Errors are the engine's own texts (a capture error's display text, a
// recording error's one line). Called on the validator's one thread.
class Engine {
public:
    virtual ~Engine() = default;
    virtual base::Result<std::vector<MonitorInfo>> list_monitors() = 0;
    virtual base::Result<std::vector<WindowInfo>> list_windows() = 0;
    // Screenshots as WebP bytes.
    virtual base::Result<std::vector<uint8_t>> capture_fullscreen_image(std::optional<uint32_t> display_id) = 0;
    virtual base::Result<std::vector<uint8_t>> capture_region_image(int32_t x, int32_t y, uint32_t w,
                                                                     uint32_t h) = 0;
    virtual base::Result<std::vector<uint8_t>> capture_window_image(uint32_t window_id) = 0;
    virtual base::Status start(const std::filesystem::path& data_dir, const video::VideoScope& scope,
                               const video::RecordingAudioOptions& audio) = 0;
    virtual base::Result<VideoStopInfo> stop() = 0;
};

}  // namespace proofshot
