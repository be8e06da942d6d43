// Cutting a sound buffer at a time, as two recording outputs handed over at that time do: every
// frame lands in exactly one part, stamped where it begins, interleaved or planar.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/media/samples.h"

namespace {

using namespace std::chrono_literals;
using platform::media::AudioBuffer;
using platform::media::MediaTime;

// 10 frames at 1 kHz from 100 ms, two channels; frame i holds i (left) and 100 + i (right).
AudioBuffer numbered(bool planar) {
    AudioBuffer b{.planar = planar, .sample_rate = 1000, .channels = 2, .frames = 10, .pts = 100ms};
    std::vector<float> samples;
    for (int c = 0; planar && c < 2; ++c)
        for (int i = 0; i < 10; ++i) samples.push_back(float(c * 100 + i));
    for (int i = 0; !planar && i < 10; ++i) samples.insert(samples.end(), {float(i), float(100 + i)});
    b.data.resize(samples.size() * 4);
    std::memcpy(b.data.data(), samples.data(), b.data.size());
    return b;
}

// The left channel's frame numbers.
std::vector<int> left(const AudioBuffer& b) {
    std::vector<float> samples(b.data.size() / 4);
    std::memcpy(samples.data(), b.data.data(), b.data.size());
    std::vector<int> frames;
    for (uint32_t i = 0; i < b.frames; ++i) frames.push_back(int(samples[b.planar ? i : 2 * i]));
    return frames;
}

TEST(AudioBufferSplit, FramesBetweenTwoTimes) {
    struct Case {
        std::optional<MediaTime> from, to;
        std::vector<int> frames;  // empty: none
        MediaTime pts;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 100ms},
        {104ms, std::nullopt, {4, 5, 6, 7, 8, 9}, 104ms},
        {std::nullopt, 104ms, {0, 1, 2, 3}, 100ms},
        {103500us, std::nullopt, {4, 5, 6, 7, 8, 9}, 104ms},  // a frame belongs where it begins
        {std::nullopt, 103500us, {0, 1, 2, 3}, 100ms},
        {102ms, 105ms, {2, 3, 4}, 102ms},
        {50ms, 300ms, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 100ms},
        {110ms, std::nullopt, {}, 0ms},
        {std::nullopt, 100ms, {}, 0ms},
    };
    for (const bool planar : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(planar ? "planar " : "interleaved ") + std::to_string(c.frames.size()));
            const auto part = platform::media::frames_between(numbered(planar), c.from, c.to);
            if (c.frames.empty()) {
                EXPECT_FALSE(part);
                continue;
            }
            ASSERT_TRUE(part);
            EXPECT_TRUE(part->well_formed());
            EXPECT_EQ(left(*part), c.frames);
            EXPECT_EQ(part->pts, c.pts);
        }
    }
}

}  // namespace
