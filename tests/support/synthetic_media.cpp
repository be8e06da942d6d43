/*
 * Deterministic test media: video frames with a moving white bar over gradients, and sine-wave
 * audio in float or 16-bit, planar or interleaved.
 */
#include "support/synthetic_media.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace testing_media {

VideoFrame moving_frame(uint32_t width, uint32_t height, uint32_t index, MediaTime pts) {
    const uint32_t stride = width * 4;
    std::shared_ptr<uint8_t> pixels(new uint8_t[size_t(stride) * height], std::default_delete<uint8_t[]>());
    // The bar moves 8 pixels per frame and wraps: at frame 5 it starts at x 40 and spans 32
    // pixels, clipped at the right edge.
    const uint32_t bar = (index * 8) % std::max<uint32_t>(width, 1);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels.get() + size_t(y) * stride;
        for (uint32_t x = 0; x < width; ++x) {
            const bool in_bar = x >= bar && x < bar + 32;
            // Pixel bytes outside the bar are horizontal and vertical gradients plus a per-frame
            // value, and the fourth byte is always 255.
            row[4 * x + 0] = in_bar ? 255 : uint8_t(x * 255 / std::max<uint32_t>(width, 1));
            row[4 * x + 1] = in_bar ? 255 : uint8_t(y * 255 / std::max<uint32_t>(height, 1));
            row[4 * x + 2] = in_bar ? 255 : uint8_t(index * 3);
            row[4 * x + 3] = 255;
        }
    }
    return VideoFrame{width, height, stride, std::shared_ptr<const uint8_t>(pixels), pts};
}

AudioBuffer tone(const ToneShape& shape, uint64_t first, uint32_t frames, MediaTime pts) {
    AudioBuffer out{.format = shape.format, .planar = shape.planar, .sample_rate = shape.sample_rate,
                    .channels = shape.channels, .frames = frames, .pts = pts};
    const uint32_t bytes = platform::media::bytes_per_sample(shape.format);
    out.data.resize(size_t(frames) * shape.channels * bytes);
    for (uint32_t i = 0; i < frames; ++i) {
        // Phase is taken from the absolute sample index `first + i`, so consecutive buffers
        // continue one unbroken wave.
        const double value = shape.amplitude *
                             std::sin(2 * std::numbers::pi * shape.frequency * double(first + i) / shape.sample_rate);
        for (uint32_t c = 0; c < shape.channels; ++c) {
            // Planar data holds each channel's frames contiguously, while interleaved data holds
            // each frame's channels together.
            const size_t at = shape.planar ? size_t(c) * frames + i : size_t(i) * shape.channels + c;
            if (shape.format == SampleFormat::F32) {
                const float f = float(value);
                std::memcpy(out.data.data() + at * 4, &f, 4);
            } else {
                // Scaled by 32767, so an amplitude of 1.0 reaches full 16-bit range.
                const int16_t s = int16_t(std::lround(value * 32767));
                std::memcpy(out.data.data() + at * 2, &s, 2);
            }
        }
    }
    return out;
}

}  // namespace testing_media
