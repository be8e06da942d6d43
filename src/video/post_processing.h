// File-level post-processing of a finished recording: the compressed copy,
// the extracted audio, audio chunks and movie segments, each written next to
// the recording (video/derived_path.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/json/value.h"
#include "base/result.h"
#include "video/asset_export.h"
#include "video/derived_path.h"

namespace video {

// One audio chunk; JSON keys in this order.
struct AudioChunkInfo {
    uint32_t index = 0;  // the window's number, counted over dropped windows too
    std::string path;
    uint64_t size_bytes = 0;
    uint64_t start_ms = 0;
    uint64_t end_ms = 0;
    friend bool operator==(const AudioChunkInfo&, const AudioChunkInfo&) = default;
};

// One uploadable piece of video; JSON keys in this order.
struct VideoSegmentInfo {
    uint32_t index = 0;
    std::string path;
    uint64_t size_bytes = 0;
    uint64_t start_ms = 0;
    uint64_t end_ms = 0;
    std::string content_type = "video/quicktime";
    friend bool operator==(const VideoSegmentInfo&, const VideoSegmentInfo&) = default;
};

base::json::Value to_json(const AudioChunkInfo& chunk);
base::json::Value to_json(const VideoSegmentInfo& segment);

// Beyond this many windows a chunk or segment request is refused.
inline constexpr uint64_t kMaxWindows = 100'000;

// One exported window: its number, file and place in the recording.
struct WindowFile {
    uint32_t index = 0;
    std::filesystem::path path;
    uint64_t size_bytes = 0;
    uint64_t start_ms = 0;
    uint64_t end_ms = 0;
};

// Writes the window's file at `destination`.
using WindowExport = std::function<base::Status(const std::filesystem::path& destination, TimeRange range)>;

// Cuts [0, total_ms) into windows of `window_ms` (the last one shorter),
// exported one after another to the suffix `prefix` k `extension`
// ("chunk-0.m4a"). Zero lengths answer no windows and touch nothing. A
// window whose file is missing or empty is deleted and left out, its number
// used all the same. An export error ends the run with that error (earlier
// files stay). More than 100,000 windows are refused: "too many windows: "
// and the numbers. `folder` (when open) holds the files: they are measured and deleted in it.
base::Result<std::vector<WindowFile>> export_windows(const std::filesystem::path& input, std::string_view prefix,
                                                     std::string_view extension, uint64_t window_ms,
                                                     uint64_t total_ms, const WindowExport& export_window,
                                                     int folder = -1);

// Compresses to <input>.compressed.mp4; answers that path.
base::Result<std::filesystem::path> compress_recording(const MediaInput& input,
                                                       const ProgressCallback& progress, const ExportEnv& env = {});

// Extracts the audio to <input>.audio.m4a; answers that path.
base::Result<std::filesystem::path> extract_audio(const MediaInput& input, const ExportEnv& env = {});

// Audio chunks <input>.chunk-k.m4a.
base::Result<std::vector<AudioChunkInfo>> extract_audio_chunks(const MediaInput& input, uint64_t chunk_ms,
                                                               uint64_t total_ms, const ExportEnv& env = {});

// Movie segments <input>.segment-k.mov, copied without re-encoding.
base::Result<std::vector<VideoSegmentInfo>> extract_video_segments(const MediaInput& input,
                                                                   uint64_t segment_ms, uint64_t total_ms,
                                                                   const ExportEnv& env = {});

}  // namespace video
