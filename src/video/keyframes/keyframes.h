// Keyframes of a finished recording for the front end's film strip: frames
// at evenly spaced or chosen times, at most 1280 pixels on their longer side,
// as lossy WebP.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/result.h"
#include "platform/image/rgba_image.h"

namespace video::keyframes {

inline constexpr uint32_t kMaxSide = 1280;
// Times one call may ask for: as many as the evenly spaced keyframes of the longest movie.
inline constexpr size_t kMaxTimes = 60;
inline constexpr float kWebpQuality = 85;

struct KeyframeOut {
    uint32_t index = 0;       // the position of the requested time in the caller's list
    double t_seconds = 0;     // the time of the frame actually decoded
    std::vector<uint8_t> bytes;  // WebP
};

// The evenly spaced times for a movie of `duration` seconds: none for 2 s or
// less (or not a number); else n = duration / 6 rounded, kept within 4..60,
// at duration * (i + 1) / (n + 1).
std::vector<double> evenly_spaced_times(double duration);

// The size a frame is encoded at: within 1280 x 1280 when larger, aspect kept.
platform::image::Size keyframe_size(platform::image::Size frame);

// Takes each keyframe as it is made; a failure ends the extraction with it.
using KeyframeSink = std::function<base::Status(KeyframeOut)>;

// Keyframes at the evenly spaced times.
base::Status each_evenly_spaced(const std::filesystem::path& movie, const KeyframeSink& take);

// Keyframes at the given times, in list order, each handed to `take` before the next is decoded,
// so a call holds one frame at a time. A time that is not a number, infinite, below zero or at or
// past the movie's end, or has no frame within 0.25 s, is skipped and leaves a gap in the indices.
// A movie of 2 s or less has none. Errors: "video path is not valid UTF-8"; "at most 60 times a
// call (<n> asked)"; a picture larger than any display the program records
// (platform::media::kOversizedPicture); a frame that cannot be scaled or encoded fails the whole
// call.
base::Status each_at_times(const std::filesystem::path& movie, const std::vector<double>& times,
                           const KeyframeSink& take);

// The same, gathered.
base::Result<std::vector<KeyframeOut>> extract(const std::filesystem::path& movie);
base::Result<std::vector<KeyframeOut>> extract_at_times(const std::filesystem::path& movie,
                                                        const std::vector<double>& times);

}  // namespace video::keyframes
