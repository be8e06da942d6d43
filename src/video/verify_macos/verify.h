// Movie verification after a recording or a rolling segment is finished: how far the video
// track reaches compared with the whole movie. A defect is reported to telemetry, and for the
// primary movie turned into one sentence for the user. Never fails: what cannot be measured
// counts as intact.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace video::verify_macos {

struct Intact {
    friend bool operator==(const Intact&, const Intact&) = default;
};
struct MissingVideo {
    friend bool operator==(const MissingVideo&, const MissingVideo&) = default;
};
struct TruncatedVideo {
    double duration_seconds = 0;  // the movie's
    double video_seconds = 0;     // the video track's
    double missing_seconds = 0;   // their difference
    friend bool operator==(const TruncatedVideo&, const TruncatedVideo&) = default;
};

struct Integrity {
    std::variant<Intact, MissingVideo, TruncatedVideo> value;
    friend bool operator==(const Integrity&, const Integrity&) = default;

    // The sentence for the user; none when intact.
    static std::optional<std::string> describe(const Integrity& integrity);
};

// Movies of 5 s or less are not judged; a video track may end up to this much before the movie.
inline constexpr double kJudgedAbove = 5.0;
inline constexpr double kToleratedGap = 3.0;

// Measures the movie and reports a defect; `label` heads the telemetry message
// ("primary recording", "rolling segment 3").
Integrity verify_recording(const std::filesystem::path& path, std::string_view label);

// The rule itself, on measured durations: D the movie's (NaN when unreadable), V the first
// video track's (none without one). Reports as verify_recording does.
Integrity judge(std::string_view label, double movie_seconds, std::optional<double> video_seconds);

// A duration as a clock reading: "1:05", "1:00:00"; "an unknown point" for a value that is not
// a number, is infinite or is below zero.
std::string clock(double seconds);

}  // namespace video::verify_macos
