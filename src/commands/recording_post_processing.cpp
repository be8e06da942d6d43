#include "commands/recording_post_processing.h"

#include <sys/stat.h>

#include <cstdio>

#include "base/paths.h"
#include "base/utf8.h"
#include "commands/app_dirs.h"
#include "commands/processing_progress.h"

namespace commands {
namespace {

base::Result<uint64_t> size_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return base::fail(base::last_os_error());
    return uint64_t(info.st_size);
}

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Deletes a file the command has replaced, but only inside the recordings
// folder: the front end may hand over a file the user imported from anywhere.
void remove_replaced_input(const std::filesystem::path& input, const PostProcessingEnv& env) {
    std::filesystem::path folder;
    if (env.recordings_dir) {
        folder = *env.recordings_dir;
    } else if (auto data = app_data_dir()) {
        folder = *data / "recordings";
    } else {
        return;
    }
    if (base::lies_within(input, folder)) remove_quietly(input);
}

}  // namespace

base::json::Value to_json(const CompressOutcome& outcome) {
    return base::json::Object{{"path", outcome.path}, {"size_bytes", outcome.size_bytes},
                              {"compressed", outcome.compressed}};
}

base::Result<CompressOutcome> compress_recording_if_large(EventEmitter& app, const std::string& file_path,
                                                          const PostProcessingEnv& env) {
    const std::filesystem::path input(file_path);
    auto size = size_of(input);
    if (!size) return base::fail("stat: ", size.error());
    const CompressOutcome original{file_path, *size, false};
    if (*size < kCompressThreshold) return original;
    (void)app.emit(kCompressProgressEvent, *size);

    ProgressReporter reporter(app, "compressing", *size, *env.clock);
    auto compressed = video::compress_recording(input, reporter.callback(), env.exports);
    if (!compressed) {
        std::fprintf(stderr, "[video] compression failed, uploading original: %s\n", compressed.error().c_str());
        return original;
    }
    auto compressed_size = size_of(*compressed);
    if (!compressed_size || *compressed_size >= *size) {
        remove_quietly(*compressed);
        return original;
    }
    remove_replaced_input(input, env);
    return CompressOutcome{base::utf8::lossy_path(*compressed), *compressed_size, true};
}

base::Result<std::optional<std::string>> extract_audio_from_recording(const std::string& file_path,
                                                                      const PostProcessingEnv& env) {
    auto audio = video::extract_audio(file_path, env.exports);
    if (!audio) return std::unexpected(audio.error());
    auto size = size_of(*audio);
    if (!size || *size == 0) {
        remove_quietly(*audio);
        return std::optional<std::string>();
    }
    return std::optional<std::string>(base::utf8::lossy_path(*audio));
}

base::Result<std::vector<video::AudioChunkInfo>> extract_audio_chunks_from_recording(const std::string& file_path,
                                                                                     uint64_t chunk_duration_ms,
                                                                                     uint64_t duration_ms,
                                                                                     const PostProcessingEnv& env) {
    return video::extract_audio_chunks(file_path, chunk_duration_ms, duration_ms, env.exports);
}

base::Result<std::vector<video::VideoSegmentInfo>> extract_video_segments_from_recording(
    const std::string& file_path, uint64_t segment_duration_ms, uint64_t duration_ms, const PostProcessingEnv& env) {
    return video::extract_video_segments(file_path, segment_duration_ms, duration_ms, env.exports);
}

}  // namespace commands
