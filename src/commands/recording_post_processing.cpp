/*
 * Post-processing bodies for a finished recording. Compression and quiet-audio repair share one
 * shape: stat the input, build the original as the fallback answer, and run the video step with a
 * progress reporter. Only when the new file holds something and reads back as a movie do they
 * delete the input within the recordings folder and answer the new file. Extraction and poster
 * calls forward to the video library with the env's settings, while keyframes are streamed as JSON
 * into an answer file one frame at a time.
 */
#include "commands/recording_post_processing.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <utility>

#include "base/log_text.h"
#include "base/confined_dir.h"
#include "base/file_output.h"
#include "base/files.h"
#include "base/json/write.h"
#include "base/private_dir.h"
#include "base/utf8.h"
#include "commands/app_dirs.h"
#include "commands/file_reading.h"
#include "commands/processing_progress.h"
#include "telemetry/telemetry.h"
#include "video/keyframes/keyframes.h"
#include "video/quiet_audio_repair.h"
#include "video/segment_macos/readable_duration.h"

namespace commands {
namespace {

// A failed stat answers the OS error the call left behind.
base::Result<uint64_t> size_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return base::fail(base::last_os_error());
    return uint64_t(info.st_size);
}

// The size of a file made to replace the input: none unless it holds
// something and reads back as a movie. An input is never deleted for less.
std::optional<uint64_t> replacement_size(const std::filesystem::path& made) {
    auto size = size_of(made);
    // The size is checked before the duration, so a missing or zero-length file is rejected
    // without being opened as a movie.
    if (!size || *size == 0 || !video::segment_macos::readable_duration_seconds(made)) return std::nullopt;
    return *size;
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
        // With neither a folder in the env nor a data folder, nothing is deleted and the input
        // stays where it is.
        return;
    }
    (void)base::remove_within(folder, input);
}

}  // namespace

base::json::Value to_json(const CompressOutcome& outcome) {
    return base::json::Object{{"path", outcome.path}, {"size_bytes", outcome.size_bytes},
                              {"compressed", outcome.compressed}};
}

base::Result<CompressOutcome> compress_recording_if_large(EventEmitter& app, const video::MediaInput& input,
                                                          const PostProcessingEnv& env) {
    auto size = size_of(input.reads);
    if (!size) return base::fail("stat: ", size.error());
    // The fallback answer carries the path of input.named with the size measured on input.reads.
    // It is returned unchanged whenever compression is skipped, fails or does not help.
    const CompressOutcome original{base::utf8::lossy_path(input.named), *size, false};
    // Example: a 99 MiB input is below the 100 MiB threshold and is answered as is, with no
    // progress event.
    if (*size < kCompressThreshold) return original;
    (void)app.emit(kCompressProgressEvent, *size);

    // Progress is counted against the input's byte size and timed on env.clock, which is
    // dereferenced here and so must not be null.
    ProgressReporter reporter(app, "compressing", *size, *env.clock);
    auto compressed = video::compress_recording(input, reporter.callback(), env.exports);
    if (!compressed) {
        // A failed compression is only logged; the command still succeeds and answers the
        // original.
        base::log_line("[video] compression failed, uploading original: ", compressed.error());
        return original;
    }
    const auto made = video::reached_path(input, *compressed);
    auto compressed_size = replacement_size(made);
    // The new file must be strictly smaller to be kept. For example, 150 MiB in and 150 MiB out
    // deletes the compressed file and answers the input.
    if (!compressed_size || *compressed_size >= *size) {
        base::remove_file_quietly(made);
        return original;
    }
    // The input is removed only after the replacement passed its checks, so a failed check never
    // loses the recording.
    remove_replaced_input(input.named, env);
    return CompressOutcome{base::utf8::lossy_path(*compressed), *compressed_size, true};
}

base::Result<std::optional<std::string>> extract_audio_from_recording(const video::MediaInput& input,
                                                                      const PostProcessingEnv& env) {
    auto audio = video::extract_audio(input, env.exports);
    if (!audio) return std::unexpected(audio.error());
    const auto made = video::reached_path(input, *audio);
    auto size = size_of(made);
    // An export that left an empty or unstatable file answers none rather than an error, after the
    // leftover is removed.
    if (!size || *size == 0) {
        base::remove_file_quietly(made);
        return std::optional<std::string>();
    }
    return std::optional<std::string>(base::utf8::lossy_path(*audio));
}

base::Result<std::vector<video::AudioChunkInfo>> extract_audio_chunks_from_recording(const video::MediaInput& input,
                                                                                     uint64_t chunk_duration_ms,
                                                                                     uint64_t duration_ms,
                                                                                     const PostProcessingEnv& env) {
    return video::extract_audio_chunks(input, chunk_duration_ms, duration_ms, env.exports);
}

base::Result<std::vector<video::VideoSegmentInfo>> extract_video_segments_from_recording(
    const video::MediaInput& input, uint64_t segment_duration_ms, uint64_t duration_ms, const PostProcessingEnv& env) {
    return video::extract_video_segments(input, segment_duration_ms, duration_ms, env.exports);
}

namespace {

// The keyframes a call makes, written into an answer file as they come.
template <class Each>
base::Result<base::Fd> keyframes_answer(Each&& each) {
    return json_answer_file("keyframes answer", [&](const JsonWriter& write) -> base::Status {
        std::string text = "[";
        bool first = true;
        auto made = each([&](video::keyframes::KeyframeOut keyframe) -> base::Status {
            // std::exchange clears first on the first frame, so a comma precedes every frame but
            // the first.
            if (!std::exchange(first, false)) text += ',';
            text += "{\"idx\":" + std::to_string(keyframe.index) +
                    ",\"t_seconds\":" + base::json::to_compact(base::json::Value(keyframe.t_seconds)) + ",\"bytes\":[";
            append_json_bytes(text, {reinterpret_cast<const char*>(keyframe.bytes.data()), keyframe.bytes.size()}, true);
            text += "]}";
            auto written = write(text);
            text.clear();
            return written;
        });
        // When the frame source fails, its error is answered and the closing bracket is never
        // written.
        if (!made) return made;
        // The closing bracket is written even when no frame came; text still holds the opening
        // bracket then, so the file reads as an empty array.
        return write(text + "]");
    });
}

// Maps the level a repair check found to the finding text a page reads; a value outside the four
// cases answers not_checked.
std::string finding_of(video::AudioLevel level) {
    switch (level) {
        case video::AudioLevel::None: return "no_audio";
        case video::AudioLevel::Silent: return "silent";
        case video::AudioLevel::Quiet: return "boosted";
        case video::AudioLevel::LoudEnough: return "loud_enough";
    }
    return "not_checked";
}

std::string one_decimal(float value) {
    char text[32];
    // One decimal for the telemetry text, e.g. -42.37 becomes -42.4.
    std::snprintf(text, sizeof text, "%.1f", double(value));
    return text;
}

}  // namespace

base::Result<base::Fd> extract_keyframes(const std::string& video_path) {
    return keyframes_answer(
        [&](const video::keyframes::KeyframeSink& take) { return video::keyframes::each_evenly_spaced(video_path, take); });
}

base::Result<base::Fd> extract_keyframes_at_times(const std::string& video_path, const std::vector<double>& times_secs) {
    return keyframes_answer([&](const video::keyframes::KeyframeSink& take) {
        return video::keyframes::each_at_times(video_path, times_secs, take);
    });
}

base::Result<std::optional<std::vector<uint8_t>>> generate_video_poster(const std::string& file_path, uint32_t max_dim,
                                                                        const PostProcessingEnv& env, int source) {
    return video::poster_macos::generate_poster(file_path, max_dim, env.poster, source);
}

base::json::Value to_json(const AudioRepairOutcome& outcome) {
    // A missing figure becomes JSON null, and a present one goes through base::json::f32.
    const auto number = [](std::optional<float> v) { return v ? base::json::f32(*v) : base::json::Value(nullptr); };
    return base::json::Object{{"path", outcome.path},
                              {"size_bytes", outcome.size_bytes},
                              {"repaired", outcome.repaired},
                              {"peak_dbfs", number(outcome.peak_dbfs)},
                              {"gain_db", number(outcome.gain_db)},
                              {"finding", outcome.finding}};
}

base::Result<AudioRepairOutcome> repair_recording_audio_if_quiet(EventEmitter& app, const video::MediaInput& input,
                                                                 const PostProcessingEnv& env) {
    auto size = size_of(input.reads);
    if (!size) return base::fail("stat: ", size.error());
    // The fallback leaves finding at not_checked, and it stays so unless the check itself
    // succeeds.
    const AudioRepairOutcome original{base::utf8::lossy_path(input.named), *size, false, std::nullopt, std::nullopt};

    ProgressReporter reporter(app, "repairing_audio", *size, *env.clock);
    auto repair = video::repair_quiet_recording_audio(input, reporter.callback(), {env.open_reader, env.exports});
    // A repair whose output is empty or unreadable is deleted and turned into a failure here. It
    // then takes the same path as any failed repair: reported to telemetry and answered with the
    // original.
    if (repair && repair->repair && !replacement_size(video::reached_path(input, repair->repair->path))) {
        base::remove_file_quietly(video::reached_path(input, repair->repair->path));
        repair = base::fail("the repaired file is empty or unreadable");
    }
    if (!repair) {
        telemetry::report_message("recording_audio_repair_failed", telemetry::Level::Warning,
                                  "quiet-audio repair failed; uploading original: " + repair.error());
        return original;
    }
    // No repair was needed: the input is answered with what the check found, e.g. loud_enough or
    // silent, and no file is deleted.
    if (!repair->repair) {
        AudioRepairOutcome kept = original;
        kept.finding = finding_of(repair->level);
        return kept;
    }
    const auto& done = *repair->repair;
    telemetry::breadcrumb("recording_audio_repaired", telemetry::Level::Info,
                          "boosted near-silent recording audio (peak_dbfs=" + one_decimal(done.peak_dbfs) +
                              ", gain_db=" + one_decimal(done.gain_db) + ")");
    // As with compression, the input is removed only after the repaired file passed
    // replacement_size.
    remove_replaced_input(input.named, env);
    // The size answered is the one the repair reported, not one read again from disk.
    return AudioRepairOutcome{base::utf8::lossy_path(done.path), done.size_bytes, true, done.peak_dbfs, done.gain_db,
                              "boosted"};
}

}  // namespace commands
