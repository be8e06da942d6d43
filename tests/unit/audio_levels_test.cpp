// Audio helpers that need no audio server: levels, and the failures of the source reader when
// it is asked for something impossible or finds no server.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "audio/levels.h"
#include "platform/audio/source_reader.h"
#include "support/scoped_env.h"

namespace {

using platform::audio::SampleFormat;
using platform::audio::SourceReader;
using testing_support::ScopedEnv;

// Exact float equality is fine here: each expected peak is the magnitude of one of the input
// samples, and taking a float's magnitude does not round.
TEST(Peak, IsTheLargestMagnitudeOfEitherSign) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        float peak;
    };
    const Case cases[] = {
        {"no samples", {}, 0.0f},
        {"silence", {0.0f, 0.0f, 0.0f}, 0.0f},
        {"positive peak", {0.1f, 0.5f, -0.2f}, 0.5f},
        {"negative peak", {0.1f, -0.75f, 0.2f}, 0.75f},
        {"full scale", {-1.0f, 1.0f}, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(audio::peak(c.samples), c.peak);
    }
}

// One NaN sample makes the peak NaN, so a broken stream does not read as silence, even though the
// other samples are zero.
TEST(Peak, NanIsNeverSilence) {
    const std::vector<float> samples{0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f};
    EXPECT_TRUE(std::isnan(audio::peak(samples)));
}

// Zero rate, zero channels and 33 channels are each refused on the format alone. The expected
// error names no server, so the format is checked before any connection is tried.
TEST(SourceReader, RefusesFormatsTheServerCannotDeliver) {
    struct Case {
        SampleFormat format;
        std::string error;
    };
    const Case cases[] = {
        {{0, 2}, "open default audio source: unsupported format 0 Hz, 2 channels"},
        {{48'000, 0}, "open default audio source: unsupported format 48000 Hz, 0 channels"},
        {{48'000, 33}, "open default audio source: unsupported format 48000 Hz, 33 channels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // An empty name means the default source, as the error prefix shows.
        auto reader = SourceReader::open("", c.format);
        ASSERT_FALSE(reader.has_value());
        EXPECT_EQ(reader.error(), c.error);
    }
}

TEST(SourceReader, WithoutAServerFailsWithTheServersReason) {
    // Points the client at a socket path that does not exist, so each connect is refused.
    ScopedEnv server("PULSE_SERVER", "unix:/nonexistent/mivor/pulse/native");
    auto reader = SourceReader::open("mivor_mic");
    ASSERT_FALSE(reader.has_value());
    // A named source reports the connect step explicitly. The default source and
    // default_source_name word the same refusal differently, as the next checks pin.
    EXPECT_EQ(reader.error(),
              "open audio source \"mivor_mic\": connect to audio server: Connection refused");
    auto default_reader = SourceReader::open("");
    ASSERT_FALSE(default_reader.has_value());
    EXPECT_EQ(default_reader.error(), "open default audio source: Connection refused");

    auto name = platform::audio::default_source_name();
    ASSERT_FALSE(name.has_value());
    EXPECT_EQ(name.error(), "connect to audio server: Connection refused");
}

}  // namespace
