// Rolling segments: a recording written as consecutive movie files by recording outputs
// attached to the capture stream, instead of one live movie. This holds the record the session
// keeps and the calls the start and the stop make; the recording outputs themselves are not
// built on this platform yet, so starting a segment answers as a system without them does, and
// the recording goes on without segment files.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/capture/capture_stream.h"
#include "video/macos/stop_info.h"

namespace video::macos {

struct ScreenCaptureKitActive;

struct RollingSegmentOutput {
    std::filesystem::path path;
    std::chrono::system_clock::time_point started_at;
    uint64_t start_ms = 0;
    uint32_t index = 0;
};

struct RollingSegments {
    std::optional<RollingSegmentOutput> current;
    std::filesystem::path dir;  // the primary movie's folder
    std::string stem;           // first part of every segment's name
    uint32_t next_index = 0;
    bool failed = false;  // starting a segment failed: no more rotation

    // For the primary movie P: P's folder (the temporary folder when it has none) and P's name
    // without its last extension ("mivor-recording" when that is empty or not UTF-8).
    static RollingSegments create(const std::filesystem::path& primary);
};

// stem ".live-segment-" index (at least four digits) ".mov".
std::string segment_file_name(const std::string& stem, uint32_t index);

base::Status start_next_sck_segment(platform::capture::CaptureStream& stream, RollingSegments& rolling,
                                    uint64_t start_ms);

// Ends the current segment when it is `length_ms` old (at once when forced) and answers it.
base::Result<std::vector<VideoSegmentInfo>> drain_sck_segments(ScreenCaptureKitActive& session, uint64_t length_ms,
                                                               bool forced);

}  // namespace video::macos
