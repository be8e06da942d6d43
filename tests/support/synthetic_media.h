// Made-up screen frames and tones for tests and helper programs.
#pragma once

#include <cstdint>

#include "platform/media/samples.h"

namespace testing_media {

using platform::media::AudioBuffer;
using platform::media::MediaTime;
using platform::media::SampleFormat;
using platform::media::VideoFrame;

// A BGRA frame with a gradient and a bar whose place depends on `index`, so
// consecutive frames differ like moving screen content.
VideoFrame moving_frame(uint32_t width, uint32_t height, uint32_t index, MediaTime pts);

struct ToneShape {
    double frequency = 440;
    uint32_t sample_rate = 48000;
    uint32_t channels = 2;
    SampleFormat format = SampleFormat::F32;
    bool planar = false;
    double amplitude = 0.25;
};

// `frames` samples of a sine starting at sample `first` of the tone.
AudioBuffer tone(const ToneShape& shape, uint64_t first, uint32_t frames, MediaTime pts);

}  // namespace testing_media
