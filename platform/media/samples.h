// Media samples as the capture layer hands them to the movie writer: screen
// frames as BGRA pixels and audio as PCM, each stamped on the monotonic clock.
// Plain records; the pixels are shared so a capture pool can take its buffer
// back once the last holder lets go.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::media {

// A presentation time: nanoseconds on the capture's monotonic clock.
using MediaTime = std::chrono::nanoseconds;

struct VideoFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;                 // bytes from one row to the next (at least 4 * width)
    std::shared_ptr<const uint8_t> bgra; // height * stride bytes: B, G, R, A per pixel
    std::optional<MediaTime> pts;        // none: the frame has no usable time
};

enum class SampleFormat { F32, S16 };

struct AudioBuffer {
    SampleFormat format = SampleFormat::F32;
    bool planar = false;       // planar: one plane per channel, one after another in `data`
    uint32_t sample_rate = 0;  // frames per second
    uint32_t channels = 0;
    uint32_t frames = 0;       // samples per channel
    std::vector<uint8_t> data; // frames * channels samples
    std::optional<MediaTime> pts;

    // frames / sample_rate; none without a rate.
    std::optional<MediaTime> duration() const;
    // pts + duration, or pts alone without a duration; none without a pts.
    std::optional<MediaTime> end() const;
    // True when `data` holds exactly the samples the header promises.
    bool well_formed() const;
};

uint32_t bytes_per_sample(SampleFormat format);

// The frames of a well-formed, stamped buffer captured from `from` (inclusive) to `to`
// (exclusive), stamped where they begin; none when no frame lies between. A buffer without a
// stamp or rate is answered whole.
std::optional<AudioBuffer> frames_between(const AudioBuffer& buffer, std::optional<MediaTime> from,
                                          std::optional<MediaTime> to);

}  // namespace platform::media
