// Rolling segments: a recording written as consecutive movie files by recording outputs
// attached to the capture stream, one output per segment, instead of one live movie. Each drain
// whose length has passed starts the next segment and ends the running one where the next one
// begins, so segments meet without a gap; the stop's forced drain ends the last one.
//
// Thread-safety: every call runs under the recording lock (recording_slot.h), which orders the
// front end's drains and the stop; the segment state has no lock of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/capture/capture_stream.h"
#include "platform/capture/recording_output.h"
#include "video/macos/stop_info.h"

namespace video::macos {

struct ScreenCaptureKitActive;

struct RollingSegmentOutput {
    std::unique_ptr<platform::capture::RecordingOutput> output;  // attached to the stream
    std::filesystem::path path;
    std::chrono::system_clock::time_point started_at;  // when the output was attached
    uint64_t start_ms = 0;  // where the segment starts on the recording's time line
    uint32_t index = 0;
};

struct RollingSegments {
    std::optional<RollingSegmentOutput> current;
    std::filesystem::path dir;  // the primary movie's folder
    std::string stem;           // first part of every segment's name
    uint32_t next_index = 0;
    bool failed = false;  // starting a segment failed: no more rotation
    bool version_checked = false;  // the system has recording outputs

    // For the primary movie P: P's folder (the program's private folder when it has none, and no
    // folder when that cannot be had: segments then fail to start) and P's name
    // without its last extension ("mivor-recording" when that is empty or not UTF-8).
    static RollingSegments create(const std::filesystem::path& primary);
};

// stem ".live-segment-" index (at least four digits) ".mov".
std::string segment_file_name(const std::string& stem, uint32_t index);

// Attaches a recording output writing the segment numbered `next_index`, starting at
// `start_ms`; any file already at its path is deleted first.
base::Status start_next_sck_segment(platform::capture::CaptureStream& stream, RollingSegments& rolling,
                                    uint64_t start_ms);

// Ends the current segment when it is `length_ms` old (at once when forced), starts the next
// one unless forced, and answers the ended segment once its file has settled. Answers an empty
// list for a recording with a live writer, after a failed start, and while the segment is young.
base::Result<std::vector<VideoSegmentInfo>> drain_sck_segments(ScreenCaptureKitActive& session, uint64_t length_ms,
                                                               bool forced);

// The body of drain_recording_video_segments: takes the recording lock for the whole drain.
base::Result<std::vector<VideoSegmentInfo>> drain_recording_segments(uint64_t length_ms);

}  // namespace video::macos
