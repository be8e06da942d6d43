/*
 * Does sample arithmetic on audio buffers: durations from frame counts, a size check, and cutting
 * a buffer to a time range in either planar or interleaved layout.
 */
#include "platform/media/samples.h"

#include <algorithm>

namespace platform::media {

uint32_t bytes_per_sample(SampleFormat format) {
    return format == SampleFormat::F32 ? 4 : 2;
}

std::optional<MediaTime> AudioBuffer::duration() const {
    if (sample_rate == 0) return std::nullopt;
    // Nanoseconds, truncated: 480 frames at 48000 Hz give 10 ms.
    return MediaTime(static_cast<int64_t>(frames) * 1'000'000'000 / sample_rate);
}

std::optional<MediaTime> AudioBuffer::end() const {
    if (!pts) return std::nullopt;
    const auto length = duration();
    // Without a known rate, the end is the start time.
    return length ? *pts + *length : *pts;
}

bool AudioBuffer::well_formed() const {
    return sample_rate > 0 && channels > 0 &&
           data.size() == static_cast<size_t>(frames) * channels * bytes_per_sample(format);
}

std::optional<AudioBuffer> frames_between(const AudioBuffer& buffer, std::optional<MediaTime> from,
                                          std::optional<MediaTime> to) {
    // A buffer whose timing or size cannot be relied on is returned whole rather than cut.
    if (!buffer.pts || buffer.sample_rate == 0 || !buffer.well_formed()) return buffer;
    // The frame a time falls in, rounded up: a frame belongs where it begins.
    const auto frame_at = [&](MediaTime at) -> int64_t {
        const int64_t ns = (at - *buffer.pts).count();
        if (ns <= 0) return 0;
        // At 48000 Hz, a time 10 ms after pts gives 480. A time 1 ns after gives frame 1, because
        // that instant lies inside frame 0.
        const int64_t frame = (ns * buffer.sample_rate + 999'999'999) / 1'000'000'000;
        return std::min<int64_t>(frame, buffer.frames);
    };
    const int64_t first = from ? frame_at(*from) : 0;
    const int64_t last = to ? frame_at(*to) : buffer.frames;
    // An empty or reversed range leaves no frames, so the result is none.
    if (last <= first) return std::nullopt;
    if (first == 0 && last == buffer.frames) return buffer;
    AudioBuffer part = buffer;
    part.frames = uint32_t(last - first);
    // The new start is truncated to the nanosecond: frame 480 at 48000 Hz starts 10 ms in.
    part.pts = *buffer.pts + MediaTime(first * 1'000'000'000 / buffer.sample_rate);
    const size_t sample = bytes_per_sample(buffer.format);
    const auto* bytes = buffer.data.data();
    part.data.clear();
    if (buffer.planar) {
        for (uint32_t c = 0; c < buffer.channels; ++c) {
            // Each channel's plane holds `frames` samples. The kept slice of every plane is
            // appended in turn, so the result stays planar with shorter planes.
            const auto* plane = bytes + size_t(c) * buffer.frames * sample;
            part.data.insert(part.data.end(), plane + first * sample, plane + last * sample);
        }
    } else {
        const size_t frame = sample * buffer.channels;
        part.data.assign(bytes + first * frame, bytes + last * frame);
    }
    return part;
}

}  // namespace platform::media
