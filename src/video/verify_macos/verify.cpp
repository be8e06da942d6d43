/*
 * Judges a finished movie by comparing the length of its video track with the length of the whole
 * movie. verify_recording probes the durations and passes them to judge. judge reports any defect
 * to telemetry and answers Intact, MissingVideo or TruncatedVideo. describe turns the two defects
 * into a sentence for the user, with times formatted by clock. A path that is not UTF-8, and
 * durations that cannot be read, count as intact.
 */
#include "video/verify_macos/verify.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "base/numeric.h"
#include "base/utf8.h"
#include "platform/media/movie_probe.h"
#include "telemetry/telemetry.h"

namespace video::verify_macos {
namespace {

// Exactly one digit after the point: 12 → "12.0", 56.94 → "56.9".
std::string one_decimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string two_digits(uint64_t value) {
    char text[8];
    // Used only with values below 60, so the two digits always fit.
    std::snprintf(text, sizeof text, "%02" PRIu64, value);
    return text;
}

}  // namespace

std::optional<std::string> Integrity::describe(const Integrity& integrity) {
    if (std::holds_alternative<MissingVideo>(integrity.value))
        return "This recording captured no video at all, only audio.";
    if (const auto* t = std::get_if<TruncatedVideo>(&integrity.value))
        return "Video capture stopped at " + clock(t->video_seconds) + " of this " + clock(t->duration_seconds) +
               " recording. Audio is complete, but the picture will freeze past that point.";
    return std::nullopt;
}

Integrity judge(std::string_view label, double movie_seconds, std::optional<double> video_seconds) {
    const double d = movie_seconds;
    // Movies of 5 s or less, and non-finite lengths such as NaN from an unreadable movie, count as
    // intact without a report.
    if (!std::isfinite(d) || d <= kJudgedAbove) return {Intact{}};
    // No video length, or a non-finite one, counts as having no video track.
    if (!video_seconds || !std::isfinite(*video_seconds)) {
        telemetry::report_message("recording_missing_video_track", telemetry::Level::Error,
                                  std::string(label) + ": recording has no video track at all (" + one_decimal(d) +
                                      "s of audio)");
        return {MissingVideo{}};
    }
    const double v = *video_seconds;
    const double missing = d - v;
    // Movie 60.0 s with video 57.5 s leaves 2.5 s missing, which is intact; video 56.9 s leaves
    // 3.1 s, which is truncated. A video longer than the movie gives a negative gap and counts as
    // intact.
    if (missing <= kToleratedGap) return {Intact{}};
    telemetry::report_message("recording_video_truncated", telemetry::Level::Error,
                              std::string(label) + ": video track ends at " + one_decimal(v) + "s of a " +
                                  one_decimal(d) + "s recording, " + one_decimal(missing) +
                                  "s missing. Seeking past " + one_decimal(v) +
                                  "s will show a frozen frame while audio keeps playing.");
    return {TruncatedVideo{.duration_seconds = d, .video_seconds = v, .missing_seconds = missing}};
}

Integrity verify_recording(const std::filesystem::path& path, std::string_view label) {
    // A non-UTF-8 path is reported as a warning and counted as intact, without probing.
    if (!base::utf8::is_valid(path.native())) {
        telemetry::report_message("recording_integrity_unreadable", telemetry::Level::Warning,
                                  std::string(label) +
                                      ": could not read recording spans: recording path is not valid UTF-8");
        return {Intact{}};
    }
    const auto durations = platform::media::probe_durations(path);
    if (!durations) return {Intact{}};  // a duration that cannot be read is not judged
    return judge(label, durations->movie_seconds, durations->video_seconds);
}

std::string clock(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return "an unknown point";
    const uint64_t s = base::round_to_u64(seconds);  // halves away from zero; -0.0 gives 0
    // 65 gives "1:05"; 3599.4 rounds to 3599 and gives "59:59"; 3599.5 rounds to 3600 and gives
    // "1:00:00".
    if (s > 3599) return std::to_string(s / 3600) + ":" + two_digits(s % 3600 / 60) + ":" + two_digits(s % 60);
    return std::to_string(s / 60) + ":" + two_digits(s % 60);
}

}  // namespace video::verify_macos
