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
#include "base/fd.h"
#include "base/json/value.h"
#include "base/result.h"
#include "commands/event_emitter.h"
#include "video/asset_export.h"
#include "video/derived_path.h"
#include "video/audio_repair_macos/measure_peak.h"
#include "video/post_processing.h"
#include "video/poster_macos/poster.h"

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
    video::audio_repair_macos::PcmReaderFactory open_reader;  // empty: the program's bound PCM readers
    video::poster_macos::PosterSettings poster;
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
base::Result<CompressOutcome> compress_recording_if_large(EventEmitter& app, const video::MediaInput& input,
                                                          const PostProcessingEnv& env = {});

// The path of <input>.audio.m4a, or none when the export left no audio.
base::Result<std::optional<std::string>> extract_audio_from_recording(const video::MediaInput& input,
                                                                      const PostProcessingEnv& env = {});

base::Result<std::vector<video::AudioChunkInfo>> extract_audio_chunks_from_recording(const video::MediaInput& input,
                                                                                     uint64_t chunk_duration_ms,
                                                                                     uint64_t duration_ms,
                                                                                     const PostProcessingEnv& env = {});

base::Result<std::vector<video::VideoSegmentInfo>> extract_video_segments_from_recording(
    const video::MediaInput& input, uint64_t segment_duration_ms, uint64_t duration_ms, const PostProcessingEnv& env = {});

// The keyframes as the front end reads them: a JSON array of {"idx", "t_seconds", "bytes"} (keys
// in this order, "bytes" an array of byte values), written frame by frame into an unnamed file in
// the program's private folder as each frame is made. A call holds one frame's picture and text,
// however many frames it answers. The file is answered as its descriptor.
base::Result<base::Fd> extract_keyframes(const std::string& video_path);
base::Result<base::Fd> extract_keyframes_at_times(const std::string& video_path, const std::vector<double>& times_secs);

// PNG bytes of a poster at most `max_dim` on its longer side, or none. With a `source`
// descriptor the poster is made from that, never from the path.
base::Result<std::optional<std::vector<uint8_t>>> generate_video_poster(const std::string& file_path, uint32_t max_dim,
                                                                        const PostProcessingEnv& env = {},
                                                                        int source = -1);

// The answer of repair_recording_audio_if_quiet; JSON keys in this order.
struct AudioRepairOutcome {
    std::string path;  // the file to upload
    uint64_t size_bytes = 0;
    bool repaired = false;
    std::optional<float> peak_dbfs;  // both none when nothing was repaired
    std::optional<float> gain_db;
    // What was found, so that a page tells a loud recording from one without audio:
    // "boosted", "loud_enough", "silent", "no_audio", or "not_checked" when the check failed.
    std::string finding = "not_checked";
};
base::json::Value to_json(const AudioRepairOutcome& outcome);

// Boosts a recording whose audio is quiet into <input>.repaired.mp4 (with
// "repairing_audio" progress events) and answers it; otherwise, or when the
// repair fails (reported to telemetry as "recording_audio_repair_failed"),
// answers the input. Fails only when the input's size cannot be read
// ("stat: " + the system's text).
base::Result<AudioRepairOutcome> repair_recording_audio_if_quiet(EventEmitter& app, const video::MediaInput& input,
                                                                 const PostProcessingEnv& env = {});

}  // namespace commands
