// Bodies of the post-processing commands the front end calls on a finished
// recording before uploading it: compression, audio extracts and chunks,
// movie segments, keyframes, posters and quiet-audio repair. Each runs to its
// end on the calling thread and answers a record (see to_json) or an error
// text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json/value.h"
#include "base/result.h"
#include "commands/event_emitter.h"
#include "video/asset_export.h"
#include "video/post_processing.h"

namespace commands {

inline constexpr const char* kCompressProgressEvent = "mivor:compress-progress";
// Files below this size are uploaded as they are.
inline constexpr uint64_t kCompressThreshold = 100ull * 1024 * 1024;

// What the bodies are run with besides the emitter; tests substitute parts.
struct PostProcessingEnv {
    // A command deletes the file it has replaced only when the file lies in
    // this folder; none: the recordings folder of the app's data folder.
    std::optional<std::filesystem::path> recordings_dir;
    video::ExportEnv exports;
    const base::Clock* clock = &base::system_clock();
};

// The answer of compress_recording_if_large; JSON keys in this order.
struct CompressOutcome {
    std::string path;        // the file to upload
    uint64_t size_bytes = 0;
    bool compressed = false; // path is the new compressed file
    friend bool operator==(const CompressOutcome&, const CompressOutcome&) = default;
};
base::json::Value to_json(const CompressOutcome& outcome);

// Compresses a recording of 100 MiB or more to <input>.compressed.mp4,
// emitting "mivor:compress-progress" (the size) and progress events; answers
// the smaller file. Fails only when the input's size cannot be read
// ("stat: " + the system's text); a failed or useless compression answers
// the input (a failure is written to standard error).
base::Result<CompressOutcome> compress_recording_if_large(EventEmitter& app, const std::string& file_path,
                                                          const PostProcessingEnv& env = {});

// The path of <input>.audio.m4a, or none when the export left no audio.
base::Result<std::optional<std::string>> extract_audio_from_recording(const std::string& file_path,
                                                                      const PostProcessingEnv& env = {});

base::Result<std::vector<video::AudioChunkInfo>> extract_audio_chunks_from_recording(const std::string& file_path,
                                                                                     uint64_t chunk_duration_ms,
                                                                                     uint64_t duration_ms,
                                                                                     const PostProcessingEnv& env = {});

base::Result<std::vector<video::VideoSegmentInfo>> extract_video_segments_from_recording(
    const std::string& file_path, uint64_t segment_duration_ms, uint64_t duration_ms, const PostProcessingEnv& env = {});

}  // namespace commands
