/*
 * Produces a recording's derived files. Compression and audio extraction each write one sibling
 * file, while chunking and segmenting go through export_windows, which slices the timeline and
 * calls a per-window exporter. Each public function first rebinds the export environment to the
 * input's checked folder. When that folder is open, files are exported, measured and deleted
 * relative to it; otherwise they are handled by path. Paths in the info structs are converted to
 * text lossily.
 */
#include "video/post_processing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <limits>

#include "base/files.h"
#include "base/utf8.h"
#include "video/compress_macos/compress_to_mp4.h"
#include "video/derived_path.h"
#include "video/extract_audio_macos/extract_to_m4a.h"
#include "video/segment_macos/export_passthrough.h"

namespace video {
namespace {

using base::json::Member;
using base::json::Object;

// Ceiling division: 2500 ms in windows of 1000 ms gives 2 + 1 = 3; window_ms must be nonzero.
uint64_t window_count(uint64_t window_ms, uint64_t total_ms) {
    return total_ms / window_ms + (total_ms % window_ms != 0 ? 1 : 0);
}

}  // namespace

base::json::Value to_json(const AudioChunkInfo& chunk) {
    return Object{{"index", chunk.index},
                  {"path", chunk.path},
                  {"size_bytes", chunk.size_bytes},
                  {"start_ms", chunk.start_ms},
                  {"end_ms", chunk.end_ms}};
}

base::json::Value to_json(const VideoSegmentInfo& segment) {
    return Object{{"index", segment.index},
                  {"path", segment.path},
                  {"size_bytes", segment.size_bytes},
                  {"start_ms", segment.start_ms},
                  {"end_ms", segment.end_ms},
                  {"content_type", segment.content_type}};
}

namespace {

// A window's file's size; 0 when it cannot be read.
uint64_t window_file_size(int folder, const std::filesystem::path& file) {
    struct stat info {};
    // With a folder, only the file name is looked up inside it; without one, the full path is
    // resolved from the working directory.
    const int at = folder >= 0 ? folder : AT_FDCWD;
    const std::string name = folder >= 0 ? file.filename().string() : file.string();
    // Links and non-regular files count as size 0, so the caller drops them.
    if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return 0;
    return uint64_t(info.st_size);
}

void remove_window_file(int folder, const std::filesystem::path& file) {
    // Removal errors are ignored in both branches.
    if (folder >= 0) ::unlinkat(folder, file.filename().c_str(), 0);
    else base::remove_file_quietly(file);
}

}  // namespace

base::Result<std::vector<WindowFile>> export_windows(const std::filesystem::path& input, std::string_view prefix,
                                                     std::string_view extension, uint64_t window_ms,
                                                     uint64_t total_ms, const WindowExport& export_window,
                                                     int folder) {
    std::vector<WindowFile> files;
    // Checked before window_count, which divides by window_ms.
    if (window_ms == 0 || total_ms == 0) return files;
    // The sizes come from the front end: a tiny window over a long recording
    // would keep this thread busy for hours.
    if (const uint64_t count = window_count(window_ms, total_ms); count > kMaxWindows)
        return base::fail("too many windows: ", std::to_string(total_ms), " ms in windows of ",
                          std::to_string(window_ms), " ms make ", std::to_string(count), " (at most ",
                          std::to_string(kMaxWindows), ")");
    uint64_t start = 0;
    // k is uint32_t; the kMaxWindows limit keeps it in range.
    for (uint32_t k = 0;; ++k) {
        uint64_t raw_end = 0;
        // Stops if start + window_ms would overflow uint64_t; that window is never exported.
        if (__builtin_add_overflow(start, window_ms, &raw_end)) break;
        // Example: total 2500, window 1000 gives [0,1000), [1000,2000), [2000,2500); the third
        // raw_end, 3000, is at least 2500 and stops the loop.
        const uint64_t end = std::min(total_ms, raw_end);
        const auto destination =
            sibling_path(input, std::string(prefix) + std::to_string(k) + "." + std::string(extension));
        // Start and duration, both in seconds.
        const TimeRange range{double(start) / 1000.0, double(end - start) / 1000.0};
        if (auto exported = export_window(destination, range); !exported) return std::unexpected(exported.error());
        const auto size = window_file_size(folder, destination);
        // Missing, empty or unreadable outputs are removed and skipped, but k still advances, so
        // indices can have gaps.
        if (size == 0) {
            remove_window_file(folder, destination);
        } else {
            files.push_back({k, destination, size, start, end});
        }
        // Compared with raw_end, so the shortened last window ends the run.
        if (raw_end >= total_ms) break;
        start = end;
    }
    return files;
}

namespace {

// The exports of files derived from `input` made in the folder it was checked in.
ExportEnv in_folder_of(const MediaInput& input, const ExportEnv& env) {
    ExportEnv held = env;
    // Replaces the folder only when the input has one; otherwise the caller's folder stays.
    if (input.folder) held.folder = input.folder;
    return held;
}

}  // namespace

base::Result<std::filesystem::path> compress_recording(const MediaInput& input,
                                                       const ProgressCallback& progress, const ExportEnv& env) {
    const auto destination = sibling_path(input.named, "compressed.mp4");
    // Media is read through input.reads, while the destination is named from input.named.
    if (auto done = compress_macos::compress_to_mp4_with_gain(input.reads, destination, false, progress, 1.0f, in_folder_of(input, env)); !done)
        return std::unexpected(done.error());
    return destination;
}

base::Result<std::filesystem::path> extract_audio(const MediaInput& input, const ExportEnv& env) {
    const auto destination = sibling_path(input.named, "audio.m4a");
    // A range of nullopt extracts the whole recording.
    if (auto done = extract_audio_macos::extract_to_m4a_range_with_gain(input.reads, destination, std::nullopt, false, 1.0f, in_folder_of(input, env));
        !done)
        return std::unexpected(done.error());
    return destination;
}

base::Result<std::vector<AudioChunkInfo>> extract_audio_chunks(const MediaInput& input, uint64_t chunk_ms,
                                                               uint64_t total_ms, const ExportEnv& env) {
    const ExportEnv held = in_folder_of(input, env);
    // The lambda captures held and input by reference and is used only while export_windows runs.
    auto files = export_windows(input.named, "chunk-", "m4a", chunk_ms, total_ms, [&](const auto& destination, TimeRange range) {
        return extract_audio_macos::extract_to_m4a_range_with_gain(input.reads, destination, range, false, 1.0f, held);
    }, held.folder ? held.folder->get() : -1);
    if (!files) return std::unexpected(files.error());
    std::vector<AudioChunkInfo> chunks;
    for (const auto& f : *files)
        chunks.push_back({f.index, base::utf8::lossy_path(f.path), f.size_bytes, f.start_ms, f.end_ms});
    return chunks;
}

base::Result<std::vector<VideoSegmentInfo>> extract_video_segments(const MediaInput& input,
                                                                   uint64_t segment_ms, uint64_t total_ms,
                                                                   const ExportEnv& env) {
    const ExportEnv held = in_folder_of(input, env);
    auto files = export_windows(input.named, "segment-", "mov", segment_ms, total_ms, [&](const auto& destination, TimeRange range) {
        return segment_macos::export_passthrough(input.reads, destination, range, held);
    }, held.folder ? held.folder->get() : -1);
    if (!files) return std::unexpected(files.error());
    std::vector<VideoSegmentInfo> segments;
    for (const auto& f : *files)
        segments.push_back({f.index, base::utf8::lossy_path(f.path), f.size_bytes, f.start_ms, f.end_ms});
    return segments;
}

}  // namespace video
