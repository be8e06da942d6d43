#include "platform/media/samples.h"

namespace platform::media {

uint32_t bytes_per_sample(SampleFormat format) {
    return format == SampleFormat::F32 ? 4 : 2;
}

std::optional<MediaTime> AudioBuffer::duration() const {
    if (sample_rate == 0) return std::nullopt;
    return MediaTime(static_cast<int64_t>(frames) * 1'000'000'000 / sample_rate);
}

std::optional<MediaTime> AudioBuffer::end() const {
    if (!pts) return std::nullopt;
    const auto length = duration();
    return length ? *pts + *length : *pts;
}

bool AudioBuffer::well_formed() const {
    return sample_rate > 0 && channels > 0 &&
           data.size() == static_cast<size_t>(frames) * channels * bytes_per_sample(format);
}

}  // namespace platform::media
