/*
 * Runs one engine recording and judges the movie it produced. recording_check creates a data
 * folder, starts the engine, waits through the injected sleeper, stops, and copies the file the
 * engine reports to the artifact path. judge_copy then checks the copy in a fixed order: size,
 * probe, video stream, audio stream and signal when audio was requested, and last the pixel size.
 * The first step that goes wrong returns the failed check.
 */
#include "proofshot/recording_check.h"

#include <limits>
#include <utility>

#include "base/dirs.h"
#include "base/utf8.h"
#include "proofshot/artifact_files.h"
#include "proofshot/json_fields.h"
#include "validation/media_tools.h"

namespace proofshot {

using base::json::Object;
using base::json::Value;

namespace {

// Subtracting the smaller value from the larger avoids unsigned wraparound: 1918 against 1920
// differs by 2 and matches, while 1917 differs by 3 and does not.
bool near(uint32_t actual, uint32_t expected) {
    return (actual > expected ? actual - expected : expected - actual) <= 2;
}

uint32_t doubled(uint32_t value) {
    // Values above max/2 would overflow when doubled, so they saturate: 2147483648 gives
    // 4294967295 instead of wrapping to 0.
    return value > std::numeric_limits<uint32_t>::max() / 2 ? std::numeric_limits<uint32_t>::max() : value * 2;
}

base::Status copy_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    // overwrite_existing replaces a movie left by an earlier run; the error_code form reports
    // failure through `ec` instead of throwing.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return base::fail(base::os_error(ec.value()));
    return {};
}

// The pixel size of the probe's first video stream, when it has one.
std::optional<PixelSize> video_size(const Value& probe) {
    // Any missing level (not an object, no "streams", not an array, no video stream) gives
    // nullopt.
    const auto* members = probe.object();
    const auto* streams = members ? base::json::find(*members, "streams") : nullptr;
    if (!streams || !streams->array()) return std::nullopt;
    const Value* stream = validation::first_video_stream(*streams->array());
    if (!stream) return std::nullopt;
    // A stream without width or height reads that dimension as 0.
    return pixel_size_of(*stream, "width", "height");
}

Value size_object(const std::optional<PixelSize>& size) {
    // JSON null marks a recording with no expected size.
    if (!size) return nullptr;
    return Object{{"height", size->height}, {"width", size->width}};
}

// Judges the copy at the artifact path: size, streams, signal, dimensions.
Check judge_copy(RecordingRequest& request, const VideoStopInfo& stop) {
    const auto& name = request.name;
    const auto& artifact = request.artifact;
    auto size = stat_size(artifact);
    if (!size) return failed(name, Object{{"error", "stat recording artifact: " + size.error()}}, artifact);
    // Strictly less: a 4096-byte movie passes this step, unlike the <= tests of the media checks.
    if (*size < kSmallestRecording)
        return failed(name, Object{{"error", "recording artifact is too small to be credible"}, {"size_bytes", *size}},
                      artifact);
    auto probe = validation::ffprobe_media(artifact);
    if (!probe) return failed(name, Object{{"error", probe.error()}}, artifact);
    const size_t video_streams = validation::count_streams(*probe, "video");
    const size_t audio_streams = validation::count_streams(*probe, "audio");
    if (video_streams == 0)
        return failed(name, Object{{"error", "ffprobe did not find a video stream"}, {"probe", *probe}}, artifact);
    // Audio is checked only when it was requested; a recording without audio that still holds an
    // audio stream passes.
    if (request.with_audio) {
        if (audio_streams == 0)
            return failed(name, Object{{"error", "ffprobe did not find a microphone audio stream"}, {"probe", *probe}},
                          artifact);
        // An error while decoding and decoded silence are reported differently; both fail.
        auto signal = validation::audio_has_signal(artifact);
        if (!signal) return failed(name, Object{{"error", signal.error()}, {"probe", *probe}}, artifact);
        if (!*signal)
            return failed(name, Object{{"error", "decoded microphone audio was silent"}, {"probe", *probe}},
                          artifact);
    }
    const auto actual = video_size(*probe);
    // The comparison is skipped when nothing is expected or the probe reports no video size. For
    // example, expected 800x600 matches an actual 1600x1200 through the doubled size.
    if (request.expected && actual &&
        !recording_dimensions_match(actual->width, actual->height, request.expected->width,
                                    request.expected->height))
        return failed(name,
                      Object{{"actual_pixel_height", actual->height},
                             {"actual_pixel_width", actual->width},
                             {"error", "recorded video dimensions did not match selected capture scope"},
                             {"expected_pixel_height", request.expected->height},
                             {"expected_pixel_width", request.expected->width},
                             {"probe", std::move(*probe)},
                             {"selected_scope", std::move(request.selected_scope)}},
                      artifact);
    // audio_signal can only be true here, because silence failed above; recordings without audio
    // get null.
    return passed(name,
                  Object{{"audio_signal", request.with_audio ? Value(true) : Value(nullptr)},
                         {"audio_streams", audio_streams},
                         {"expected_dimensions", size_object(request.expected)},
                         {"path", base::utf8::lossy_path(artifact)},
                         {"probe", std::move(*probe)},
                         {"selected_scope", std::move(request.selected_scope)},
                         {"size_bytes", *size},
                         {"stop_info", Object{{"duration_ms", stop.duration_ms}, {"size_bytes", stop.size_bytes}}},
                         {"video_streams", video_streams},
                         {"with_audio", request.with_audio}},
                  artifact);
}

}  // namespace

// Failures before the copy have no file to point to and use error_only; from the copy on, the
// artifact path is attached.
Check recording_check(Engine& engine, base::Sleeper& sleeper, RecordingRequest request) {
    const auto& name = request.name;
    const auto error_only = [&](std::string error) {
        return without_artifact(name, CheckStatus::Failed, Object{{"error", std::move(error)}});
    };
    // Recordings with and without audio get separate data folders; all recordings with the
    // microphone share one.
    const auto data_dir = request.artifact_dir / (request.with_audio ? "native-app-data-audio" : "native-app-data");
    if (auto made = base::make_dirs(data_dir); !made) return error_only("create app data dir: " + made.error());
    const video::RecordingAudioOptions audio{.microphone = request.with_audio};
    if (auto started = engine.start(data_dir, request.scope, audio); !started) return error_only(started.error());
    // The engine records for this long; the sleeper is injected so that tests need not wait.
    sleeper.sleep(kRecordingLength);
    // stop is reached only after a successful start.
    auto stop = engine.stop();
    if (!stop) return error_only(stop.error());
    if (auto copied = copy_over(stop->path, request.artifact); !copied)
        return failed(name,
                      Object{{"error", "copy recording artifact: " + copied.error()},
                             {"source_path", base::utf8::lossy(stop->path)}},
                      request.artifact);
    return judge_copy(request, *stop);
}

bool recording_dimensions_match(uint32_t aw, uint32_t ah, uint32_t ew, uint32_t eh) {
    // Both axes must match at the same scale: 1600x600 against 800x600 fails, because only the
    // width matches the doubled size.
    return (near(aw, ew) && near(ah, eh)) || (near(aw, doubled(ew)) && near(ah, doubled(eh)));
}

}  // namespace proofshot
