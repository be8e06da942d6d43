// The platform layer against the real parts of scripts/headless-session: monitors of its Xvfb
// display (reshaped with xrandr), and tones played with scripts/play-tone into its virtual
// microphone and speaker, read back through the audio server.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio/levels.h"
#include "base/process.h"
#include "platform/audio/source_reader.h"
#include "platform/capture/shareable_content.h"
#include "platform/x11/connection.h"
#include "support/headless_display.h"

namespace {

using namespace std::chrono_literals;
using platform::audio::SampleFormat;
using platform::audio::SourceReader;
using platform::capture::Display;

// These tests reshape the display and play sound: never on a real desktop.
void require_headless_session() {
    const std::string outside = testing_x11::outside_headless_session();
    ASSERT_TRUE(outside.empty()) << outside;
}

void run_ok(const std::string& program, std::vector<std::string> args) {
    auto out = base::run({.program = program, .args = std::move(args), .timeout = 10s});
    ASSERT_TRUE(out.has_value()) << program << ": " << out.error();
    ASSERT_TRUE(out->success()) << program << ": " << out->status_text() << "\n"
                                << out->stderr_bytes;
}

// ---- displays --------------------------------------------------------------------------------

struct Frame {
    std::string name;
    int32_t x, y;
    uint32_t width, height;
    bool primary;
};

struct MonitorCase {
    const char* name;
    std::vector<std::vector<std::string>> xrandr;  // one xrandr command line per entry
    std::vector<Frame> expected;                   // in the order displays() answers
};
void PrintTo(const MonitorCase& c, std::ostream* out) { *out << c.name; }

const MonitorCase kMonitorCases[] = {
    {"WholeScreen", {}, {{"screen", 0, 0, 3840, 1080, true}}},
    {"SplitInTwoFirstIsPrimaryWhenNoneIsFlagged",
     {{"--setmonitor", "mivor-left", "1920/508x1080/286+0+0", "screen"},
      {"--setmonitor", "mivor-right", "1920/508x1080/286+1920+0", "none"}},
     {{"mivor-left", 0, 0, 1920, 1080, true}, {"mivor-right", 1920, 0, 1920, 1080, false}}},
    {"FlaggedPrimaryComesFirst",
     {{"--setmonitor", "mivor-left", "1920/508x1080/286+0+0", "none"},
      {"--setmonitor", "*mivor-right", "1920/508x1080/286+1920+0", "screen"}},
     {{"mivor-right", 1920, 0, 1920, 1080, true}, {"mivor-left", 0, 0, 1920, 1080, false}}},
    {"UnevenSizesAndOffsets",
     {{"--setmonitor", "mivor-left", "1280/339x1024/271+0+56", "screen"},
      {"--setmonitor", "mivor-right", "2560/677x1080/286+1280+0", "none"}},
     {{"mivor-left", 0, 56, 1280, 1024, true}, {"mivor-right", 1280, 0, 2560, 1080, false}}},
};

class MonitorsTest : public ::testing::TestWithParam<MonitorCase> {
protected:
    void SetUp() override { require_headless_session(); }
    // Back to the one monitor the session starts with, for whichever test comes next.
    void TearDown() override { testing_x11::reset_monitors(); }
};

TEST_P(MonitorsTest, AreListedWithTheirFrames) {
    const MonitorCase& c = GetParam();
    for (const auto& args : c.xrandr) ASSERT_NO_FATAL_FAILURE(run_ok("xrandr", args));

    auto listed = platform::capture::displays();
    ASSERT_TRUE(listed.has_value()) << listed.error();
    ASSERT_EQ(listed->size(), c.expected.size());
    std::set<uint32_t> ids;
    for (size_t i = 0; i < c.expected.size(); ++i) {
        const Display& d = (*listed)[i];
        const Frame& want = c.expected[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(d.name, want.name);
        EXPECT_EQ(d.x, want.x);
        EXPECT_EQ(d.y, want.y);
        EXPECT_EQ(d.width, want.width);
        EXPECT_EQ(d.height, want.height);
        EXPECT_EQ(d.pixel_width, want.width);
        EXPECT_EQ(d.pixel_height, want.height);
        EXPECT_EQ(d.primary, want.primary);
        EXPECT_NE(d.id, 0u);
        ids.insert(d.id);
    }
    EXPECT_EQ(ids.size(), listed->size()) << "ids are not distinct";

    auto again = platform::capture::displays();
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, *listed) << "a second call on a new connection differs";
}

INSTANTIATE_TEST_SUITE_P(HeadlessSession, MonitorsTest, ::testing::ValuesIn(kMonitorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the capture back-ends rely on besides RandR.
TEST(HeadlessDisplay, HasTheExtensionsCaptureUses) {
    require_headless_session();
    auto out = base::run({.program = "xdpyinfo", .args = {"-queryExtensions"}, .timeout = 10s});
    ASSERT_TRUE(out.has_value()) << out.error();
    ASSERT_TRUE(out->success()) << out->stderr_bytes;
    for (const char* extension : {"RANDR", "MIT-SHM", "XFIXES", "Composite", "XTEST", "DAMAGE"})
        EXPECT_NE(out->stdout_bytes.find(std::string("    ") + extension + "  "), std::string::npos)
            << extension;
}

// An X server that goes away mid-use fails the next check instead of ending the process.
TEST(XConnection, ServerLossIsAFailureValue) {
    auto xvfb = base::Child::spawn(
        {.program = "Xvfb",
         .args = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "64x64x24"}},
        {.out = base::StdioMode::Pipe});
    ASSERT_TRUE(xvfb.has_value()) << xvfb.error();
    std::string number;
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline;) {
        number += xvfb->take_stdout();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb wrote no display number";
    const std::string name = ":" + number.substr(0, number.find('\n'));

    auto connection = platform::x11::Connection::open(name);
    ASSERT_TRUE(connection.has_value()) << connection.error();
    {
        platform::x11::ErrorTrap trap(*connection);
        ASSERT_TRUE(trap.check("sync").has_value());
    }

    ASSERT_TRUE(xvfb->signal(SIGTERM).has_value());
    ASSERT_TRUE(xvfb->wait().has_value());

    platform::x11::ErrorTrap trap(*connection);
    auto checked = trap.check("sync");
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), "sync: X server connection lost");
    EXPECT_TRUE(connection->lost());
}

// ---- audio -----------------------------------------------------------------------------------

constexpr double kToneSeconds = 2.0;
constexpr double kReadSeconds = 1.5;
constexpr double kToneHz = 440.0;
constexpr float kToneAmplitude = 0.5f;  // what scripts/play-tone plays

struct ToneCase {
    const char* name;
    const char* target;  // play-tone's target; nullptr plays nothing
    std::string source;  // "" reads the default source
    float amplitude;     // expected peak of every channel; 0: silence
    SampleFormat format;
};
void PrintTo(const ToneCase& c, std::ostream* out) { *out << c.name; }

const ToneCase kToneCases[] = {
    {"MicOnDefaultSource", "mic", "", kToneAmplitude, {}},
    {"SpeakerOnItsMonitor", "speaker", "mivor_speaker.monitor", kToneAmplitude, {}},
    // The server mixes the two equal channels down at -3 dB each: 0.5 * 2 * 0.707.
    {"MicConvertedTo44kMono", "mic", "", 0.707f, {44'100, 1}},
    {"SpeakerNotOnMic", "speaker", "", 0, {}},
    {"MicNotOnSpeakerMonitor", "mic", "mivor_speaker.monitor", 0, {}},
    {"NothingPlaying", nullptr, "", 0, {}},
};

// What a listener would measure. The tone is cut into 100 ms windows and each window measured
// on its own; the median over the windows ignores the odd scheduling hiccup of a busy machine
// (a dropped or repeated fragment, with the resampler's ringing after it).
struct Heard {
    std::vector<float> channel_peaks;   // loudest sample of each channel, whole recording
    std::vector<float> channel_levels;  // median window peak of each channel, within the tone
    double tone_seconds = 0;            // from the first to the last clearly audible frame
    double frequency = 0;               // median over the windows, of the first channel
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Heard analyse(const std::vector<float>& samples, SampleFormat format) {
    Heard heard;
    const size_t channels = format.channels;
    const size_t frames = samples.size() / channels;
    auto at = [&](size_t frame, size_t channel) { return samples[frame * channels + channel]; };
    auto audible = [&](size_t frame) { return std::fabs(at(frame, 0)) > 0.05f; };
    size_t first = 0;
    while (first < frames && !audible(first)) ++first;
    size_t last = frames;
    while (last > first && !audible(last - 1)) --last;
    heard.tone_seconds = double(last - first) / format.rate;

    const size_t window = format.rate / 10;
    for (size_t c = 0; c < channels; ++c) {
        std::vector<float> channel;
        for (size_t f = 0; f < frames; ++f) channel.push_back(at(f, c));
        heard.channel_peaks.push_back(audio::peak(channel));

        std::vector<double> levels;
        for (size_t w = first; w + window <= last; w += window)
            levels.push_back(audio::peak(std::span(channel).subspan(w, window)));
        heard.channel_levels.push_back(float(median(levels)));
    }

    // A rise counts once the wave went clearly below zero: where the tone ran dry for a moment,
    // a converting server's resampler rings around zero, and each ripple would count.
    std::vector<double> frequencies;
    for (size_t w = first; w + window <= last; w += window) {
        size_t rising = 0, first_rise = 0, last_rise = 0;
        bool below = false;
        for (size_t f = w + 1; f < w + window; ++f) {
            below = below || at(f - 1, 0) < -0.05f;
            if (below && at(f - 1, 0) < 0 && at(f, 0) >= 0) {
                below = false;
                if (rising++ == 0) first_rise = f;
                last_rise = f;
            }
        }
        if (rising >= 2)
            frequencies.push_back(double(rising - 1) * format.rate /
                                  double(last_rise - first_rise));
    }
    heard.frequency = median(frequencies);
    return heard;
}

class ToneTest : public ::testing::TestWithParam<ToneCase> {
protected:
    void SetUp() override { require_headless_session(); }
};

TEST_P(ToneTest, IsHeardOnlyWhereItIsPlayed) {
    const ToneCase& c = GetParam();
    auto reader = SourceReader::open(c.source, c.format);
    ASSERT_TRUE(reader.has_value()) << reader.error();

    // The player keeps a fifth of a second buffered, so a busy machine does not leave the tone dry.
    std::optional<base::Child> tone;
    if (c.target != nullptr) {
        auto spawned = base::Child::spawn(
            {.program = MIVOR_SOURCE_DIR "/scripts/play-tone",
             .args = {c.target, std::to_string(kToneSeconds), std::to_string(int(kToneHz)), "200"}},
            {.err = base::StdioMode::Pipe});
        ASSERT_TRUE(spawned.has_value()) << spawned.error();
        tone = std::move(*spawned);
    }
    // Read while the tone plays, however late its player starts, and a little after: then the
    // whole tone is in the samples.
    std::vector<float> samples;
    const auto read = [&](double seconds) {
        auto more = reader->read(seconds);
        ASSERT_TRUE(more.has_value()) << more.error();
        ASSERT_EQ(more->size(), size_t(std::lround(seconds * c.format.rate)) * c.format.channels);
        samples.insert(samples.end(), more->begin(), more->end());
    };
    read(kReadSeconds);
    while (tone && tone->try_wait().value_or(std::nullopt) == std::nullopt && samples.size() < 60 * c.format.rate)
        read(0.25);
    if (tone) {
        read(0.5);
        auto status = tone->wait();
        ASSERT_TRUE(status.has_value()) << status.error();
        ASSERT_EQ(base::status_text(*status), "exit status: 0") << tone->take_stderr();
    }
    ASSERT_FALSE(HasFatalFailure());

    const Heard heard = analyse(samples, c.format);
    for (size_t channel = 0; channel < c.format.channels; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        if (c.amplitude > 0)
            EXPECT_NEAR(heard.channel_levels[channel], c.amplitude, 0.03);
        else
            EXPECT_LT(heard.channel_peaks[channel], 0.001f);
    }
    if (c.amplitude > 0) {
        ASSERT_GE(heard.tone_seconds, kToneSeconds - 0.2) << "the tone did not arrive whole";
        EXPECT_NEAR(heard.frequency, kToneHz, 2.0);
    }
}

INSTANTIATE_TEST_SUITE_P(HeadlessSession, ToneTest, ::testing::ValuesIn(kToneCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioSource, DefaultIsTheVirtualMicrophone) {
    require_headless_session();
    auto name = platform::audio::default_source_name();
    ASSERT_TRUE(name.has_value()) << name.error();
    EXPECT_EQ(*name, "mivor_mic");
}

TEST(AudioSource, UnknownSourceFailsWithTheServersReason) {
    require_headless_session();
    auto reader = SourceReader::open("mivor_no_such_source");
    ASSERT_FALSE(reader.has_value());
    EXPECT_EQ(reader.error(), "open audio source \"mivor_no_such_source\": No such entity");
}

TEST(AudioSource, RefusesImpossibleDurations) {
    require_headless_session();
    auto reader = SourceReader::open("");
    ASSERT_TRUE(reader.has_value()) << reader.error();
    for (double seconds : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        auto samples = reader->read(seconds);
        ASSERT_FALSE(samples.has_value()) << seconds;
        EXPECT_TRUE(samples.error().starts_with("read default audio source: invalid duration"))
            << samples.error();
    }
    auto none = reader->read(0);
    ASSERT_TRUE(none.has_value()) << none.error();
    EXPECT_TRUE(none->empty());
}

}  // namespace
