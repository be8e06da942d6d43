/*
 * Reads the movie's video length, places the four stills on it with movie_still_times, and starts
 * extracting them on another thread while ffprobe reads the movie. analyze_probe then walks the
 * probe document. It needs a video stream with a width and a height, appends the audio check and
 * then the dimensions check, and calls the exclusion step only when both have passed. In
 * analyze_recording that step is a lambda that waits for the stills and compares them. The
 * `compared` flag, shared between the lambda and its caller, decides whether unused stills are
 * removed afterwards.
 */
#include "capture_validation/recording_analysis.h"

#include <cmath>
#include <future>
#include <system_error>

#include "base/json/read.h"
#include "capture_validation/overlay_exclusion.h"
#include "platform/media/movie_probe.h"
#include "validation/media_tools.h"

namespace capture_validation {

namespace json = base::json;

namespace {

// A non-negative JSON integer of 64 bits, used as its low 32 bits.
std::optional<uint32_t> dimension(const json::Value& stream, std::string_view key) {
    // A stream that is not an object, or that lacks the key, gives no value; a read of 4294967297
    // keeps only its low 32 bits and becomes 1.
    const auto* object = stream.object();
    const json::Value* value = object == nullptr ? nullptr : json::find(*object, key);
    if (value == nullptr) return std::nullopt;
    auto read = json::read_u64(*value);
    if (!read) return std::nullopt;
    return uint32_t(*read);
}

// A zero side in the region gives an infinite or undefined scale, which is written as JSON null
// rather than as a number.
json::Value number(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

json::Value video_json(uint32_t width, uint32_t height) {
    return json::Object{{"height", json::Value(height)}, {"width", json::Value(width)}};
}

constexpr std::string_view kAudioCheck = "recording_audio_stream";
constexpr std::string_view kDimensionsCheck = "recording_region_dimensions";

}  // namespace

base::Status analyze_probe(const json::Value& probe, const std::filesystem::path& recording, const Region& region,
                           std::vector<Check>& checks, double overlay_w, double overlay_h, SignalProbe has_signal,
                           ExclusionStep exclusion) {
    // The empty array gives first_video_stream something to search when the probe has no "streams"
    // array, so that case ends in "no video stream".
    static const json::Array kNoStreams;
    const auto* object = probe.object();
    const json::Value* streams_value = object == nullptr ? nullptr : json::find(*object, "streams");
    const json::Array* streams = streams_value == nullptr ? nullptr : streams_value->array();
    const json::Value* video = validation::first_video_stream(streams == nullptr ? kNoStreams : *streams);
    if (video == nullptr) return base::fail("ffprobe found no video stream");
    const auto width = dimension(*video, "width");
    if (!width) return base::fail("video stream missing width");
    const auto height = dimension(*video, "height");
    if (!height) return base::fail("video stream missing height");

    // A movie without audio is a finding, not a fault: the failed check carries the whole probe,
    // and the success answered ends the analysis before the dimensions check.
    const auto audio_streams = validation::count_streams(probe, "audio");
    if (audio_streams == 0) {
        checks.push_back(failed(kAudioCheck,
                                json::Object{{"error", json::Value("ffprobe found no microphone audio stream")},
                                             {"probe", probe}},
                                recording));
        return {};
    }
    // A decoder that fails is the error answered; audio that decodes but is silent is only a
    // failed check.
    auto signal = has_signal(recording);
    if (!signal) return std::unexpected(signal.error());
    if (!*signal) {
        checks.push_back(failed(
            kAudioCheck,
            json::Object{{"error", json::Value("decoded microphone audio was silent")}, {"probe", probe}}, recording));
        return {};
    }
    checks.push_back(passed(
        kAudioCheck, json::Object{{"audio_signal", json::Value(true)}, {"audio_streams", json::Value(audio_streams)}},
        recording));

    // Region 640x480 recorded as 1280x960 gives 2.0 on both axes and passes; 1280x720 gives 2.0
    // against 1.5, which differs by 0.5 and fails.
    const double scale_x = double(*width) / double(region.w);
    const double scale_y = double(*height) / double(region.h);
    if (std::abs(scale_x - scale_y) > 0.05) {
        checks.push_back(failed(kDimensionsCheck,
                                json::Object{{"error", json::Value("video scale differs by axis")},
                                             {"scale_x", number(scale_x)},
                                             {"scale_y", number(scale_y)},
                                             {"selected_region", json::Object{{"h", json::Value(region.h)},
                                                                              {"w", json::Value(region.w)}}},
                                             {"video", video_json(*width, *height)}},
                                recording));
        return {};
    }
    checks.push_back(passed(kDimensionsCheck,
                            json::Object{{"scale_x", number(scale_x)},
                                         {"scale_y", number(scale_y)},
                                         {"selected_region", json::Object{{"h", json::Value(region.h)},
                                                                          {"w", json::Value(region.w)},
                                                                          {"x", json::Value(region.x)},
                                                                          {"y", json::Value(region.y)}}},
                                         {"video", video_json(*width, *height)}},
                            recording));
    // The exclusion step's status is the whole answer; it gets the region's size in points and the
    // video's size in pixels.
    return exclusion(recording, region.w, region.h, *width, *height, overlay_w, overlay_h, checks);
}

base::Status analyze_recording(const std::filesystem::path& recording, const Region& region,
                               std::vector<Check>& checks, double overlay_w, double overlay_h,
                               const StillClock& still_clock) {
    std::optional<double> movie_seconds;
    // When the length cannot be probed, movie_seconds stays empty and the moments are not counted
    // back from the movie's end.
    if (auto durations = platform::media::probe_durations(recording)) movie_seconds = durations->video_seconds;
    const StillTimes still_times = movie_still_times(still_clock, movie_seconds);
    // The probe and the decode are the validator's own, without their time limits' effect on a
    // healthy movie; the limits only keep a hung tool from hanging the run.
    //
    // The stills are ffmpeg runs of their own, mostly start-up: they are extracted while the probe
    // and the decode run, and removed again when an earlier finding ends the analysis.
    std::future<base::Result<Stills>> stills;
    // std::async throws std::system_error when it cannot start a thread; the deferred fallback
    // then runs the extraction inside the first get(), on this thread.
    try {
        stills = std::async(std::launch::async, [&] { return extract_stills(recording, still_times); });
    } catch (const std::system_error&) {
        stills = std::async(std::launch::deferred, [&] { return extract_stills(recording, still_times); });
    }
    bool compared = false;
    // Matches ExclusionStep, so analyze_probe can call it like any other exclusion step.
    const auto compare = [&](const std::filesystem::path& movie, uint32_t region_w, uint32_t region_h, uint32_t video_w,
                             uint32_t video_h, double logical_w, double logical_h, std::vector<Check>& found) {
        // A future's result can be taken only once, so this flag keeps the discard below from
        // calling get() a second time.
        compared = true;
        return compare_stills(stills.get(), movie, region_w, region_h, video_w, video_h, logical_w, logical_h, found,
                              still_times);
    };
    // A failed ffprobe becomes the error answered; the captureless lambda converts to the
    // SignalProbe function pointer.
    auto probe = validation::ffprobe_media(recording);
    const base::Status outcome =
        probe ? analyze_probe(*probe, recording, region, checks, overlay_w, overlay_h,
                              [](const std::filesystem::path& path) { return validation::audio_has_signal(path); },
                              compare)
              : base::Status(std::unexpected(probe.error()));
    // The stills are unused when a finding or a fault stopped the analysis before the comparison;
    // waiting for them here also lets their removal follow their extraction.
    if (!compared) discard_stills(stills.get());
    return outcome;
}

}  // namespace capture_validation
