// The media tools the validators judge files with: the ffmpeg runner against
// fake ffmpeg scripts (for exit codes, hangs, signals and bad output), the
// probe and the audio test against real movies made by ffmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/json/parse.h"
#include "base/json/write.h"
#include "support/recorder_fixtures.h"
#include "support/media_fixtures.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "validation/media_tools.h"

namespace {

using namespace std::chrono_literals;
using testing_recorder::write_script;
using testing_support::ScopedEnv;
using validation::CommandOutcome;

// A PATH that finds the fake tools written into the test's folder first and
// the system's tools (sh, sleep) after them.
class FakeTools : public ::testing::Test {
protected:
    // The test folder comes first so that its fake tools shadow the real ffmpeg and ffprobe.
    // /usr/bin and /bin follow so that the fake scripts can still run sh, head, tr and sleep.
    FakeTools() : path_("PATH", dir_.path().string() + ":/usr/bin:/bin") {}
    // Writing a tool again under the same name replaces the earlier fake; ExitCodeAndErrorOutput
    // relies on this between its two runs.
    void tool(const std::string& name, const std::string& body) { write_script(dir_ / name, body); }

    // dir_ must be declared before path_: members are built in declaration order, and path_'s
    // initialiser reads dir_.path().
    testing_media::TempDir dir_;
    ScopedEnv path_;
};

using RunCommandTimeout = FakeTools;

// The second argument is the limit in seconds. The outcome keeps stdout and stderr apart and
// reports the exit code 3 unchanged.
TEST_F(RunCommandTimeout, ExitCodeAndErrorOutput) {
    tool("ffmpeg", R"(printf 'out' ; printf 'bad input\n' >&2 ; exit 3)");
    auto outcome = validation::run_command_timeout({"-i", "x"}, 8);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->status_code, 3);
    EXPECT_FALSE(outcome->timed_out);
    EXPECT_EQ(outcome->stderr_text, "bad input\n");
    EXPECT_EQ(outcome->stdout_text, "out");

    tool("ffmpeg", "exit 0");
    outcome = validation::run_command_timeout({"-y"}, 8);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->status_code, 0);
}

// Each argument reaches ffmpeg as its own argv entry, with no shell in between. The empty string
// survives, "a b" is not split, and "$HOME" and "*" arrive as literal text.
TEST_F(RunCommandTimeout, ArgumentsArriveOneEachWithoutAShell) {
    tool("ffmpeg", R"(for a in "$@"; do printf '[%s]' "$a" >&2; done)");
    auto outcome = validation::run_command_timeout({"-i", "", "a b", "$HOME", "*"}, 8);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->stderr_text, "[-i][][a b][$HOME][*]");
}

// Far more than a pipe holds, on both streams: read while the child runs, the
// child is never stalled into the limit.
TEST_F(RunCommandTimeout, LargeOutputDoesNotStallTheChild) {
    // Each stream gets 3,000,000 bytes, far more than a pipe buffer holds. If the runner read only
    // after the child exited, the child would block on a full pipe until the 30-second limit.
    tool("ffmpeg", "head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 3000000 /dev/zero | tr '\\0' o");
    auto outcome = validation::run_command_timeout({}, 30);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_FALSE(outcome->timed_out);
    EXPECT_EQ(outcome->status_code, 0);
    EXPECT_EQ(outcome->stderr_text.size(), 3'000'000u);
    EXPECT_EQ(outcome->stdout_text.size(), 3'000'000u);
}

// exec makes sleep take over the shell's process, so the kill at the limit lands on the process
// that is sleeping. The line written before the kill is still returned.
TEST_F(RunCommandTimeout, KilledAtTheLimitKeepsWhatWasWritten) {
    tool("ffmpeg", "echo listening >&2; exec sleep 30");
    const auto start = std::chrono::steady_clock::now();
    auto outcome = validation::run_command_timeout({}, 1);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_TRUE(outcome->timed_out);
    EXPECT_EQ(outcome->status_code, std::nullopt);
    EXPECT_EQ(outcome->stderr_text, "listening\n");
    // The run must last at least the 1 s limit and end well before the script's 30 s sleep.
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 10s);
}

// The script kills itself. There is no exit code, so status_code is empty, but timed_out stays
// false because the runner did not kill it.
TEST_F(RunCommandTimeout, SignalFromElsewhereIsNoTimeout) {
    tool("ffmpeg", "kill -TERM $$");
    auto outcome = validation::run_command_timeout({}, 8);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->status_code, std::nullopt);
    EXPECT_FALSE(outcome->timed_out);
}

// A stream that is not valid UTF-8 is dropped as a whole, not cut short; ffprobe's error path at
// 347 handles the same byte differently.
TEST_F(RunCommandTimeout, InvalidUtf8OutputIsDropped) {
    tool("ffmpeg", R"(printf 'caf\351\n' >&2; exit 1)");
    auto outcome = validation::run_command_timeout({}, 8);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->status_code, 1);
    EXPECT_EQ(outcome->stderr_text, "");
}

// An empty PATH and a missing folder both fail with ENOENT. Each entry point adds its own prefix
// to that error: spawn, run ffmpeg audio decode, or run ffprobe.
TEST(RunCommandTimeoutSpawn, NoFfmpegOnThePath) {
    for (const char* path : {"", "/nonexistent"}) {
        SCOPED_TRACE(path);
        ScopedEnv env("PATH", std::string(path));
        auto outcome = validation::run_command_timeout({"-version"}, 8);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), "spawn ffmpeg: No such file or directory (os error 2)");
        auto signal = validation::audio_has_signal("x.mov");
        ASSERT_FALSE(signal.has_value());
        EXPECT_EQ(signal.error(), "run ffmpeg audio decode: No such file or directory (os error 2)");
        auto probe = validation::ffprobe_media("x.mov");
        ASSERT_FALSE(probe.has_value());
        EXPECT_EQ(probe.error(), "run ffprobe: No such file or directory (os error 2)");
    }
}

using ProbeFaults = FakeTools;

// On failure, stderr has its surrounding spaces and newlines trimmed, and an invalid byte becomes
// U+FFFD.
TEST_F(ProbeFaults, FailureAndBadJson) {
    tool("ffprobe", R"(printf '  caf\351 went wrong \n\n' >&2; exit 1)");
    auto probe = validation::ffprobe_media("m.mov");
    ASSERT_FALSE(probe.has_value());
    EXPECT_EQ(probe.error(), "ffprobe failed: caf\xEF\xBF\xBD went wrong");

    // A child killed by a signal leaves stderr empty, so the message ends after the colon.
    tool("ffprobe", "kill -KILL $$");
    probe = validation::ffprobe_media("m.mov");
    ASSERT_FALSE(probe.has_value());
    EXPECT_EQ(probe.error(), "ffprobe failed: ");

    // Text after the JSON value is rejected, not ignored.
    tool("ffprobe", R"(printf '{"streams": []} trailing')");
    probe = validation::ffprobe_media("m.mov");
    ASSERT_FALSE(probe.has_value());
    EXPECT_TRUE(probe.error().starts_with("parse ffprobe json: ")) << probe.error();

    // The optional limit is reported in whole seconds: 1s becomes "killed after 1 s".
    tool("ffprobe", "exec sleep 30");
    probe = validation::ffprobe_media("m.mov", 1s);
    ASSERT_FALSE(probe.has_value());
    EXPECT_EQ(probe.error(), "ffprobe failed: killed after 1 s without finishing");
}

TEST_F(ProbeFaults, ToolsGetTheFileFormOfThePath) {
    tool("ffprobe", R"(printf '{"args": "%s"}' "$*")");
    auto probe = validation::ffprobe_media("tcp://host:1/-x.mov");
    ASSERT_TRUE(probe.has_value()) << probe.error();
    EXPECT_EQ(base::json::to_compact(*probe),
              R"({"args":"-v error -show_entries stream=index,codec_type,width,height,duration -show_entries )"
              R"(format=duration -of json file:tcp://host:1/-x.mov"})");
    tool("ffmpeg", R"(printf '%s|' "$@" >&2; exit 1)");
    auto signal = validation::audio_has_signal("-in.mov");
    ASSERT_FALSE(signal.has_value());
    EXPECT_EQ(signal.error(),
              "ffmpeg audio decode failed: -v|error|-i|file:-in.mov|-map|0:a:0|-t|2|-f|s16le|-acodec|pcm_s16le|-|");
}

// Only object entries inside a "streams" array count, and only when codec_type is a string that
// matches exactly. A capitalised "Video", a number, a missing key, a non-array "streams" or a
// top-level array all count as 0.
TEST(CountStreams, Table) {
    struct Case {
        const char* probe;
        size_t video, audio;
    };
    const Case cases[] = {
        {R"({"streams":[{"codec_type":"video"},{"codec_type":"audio"},{"codec_type":"audio"}]})", 1, 2},
        {R"({"streams":[{"codec_type":"Video"},{"codec_type":1},{"index":0},5,"video"]})", 0, 0},
        {R"({"format":{}})", 0, 0},
        {R"({"streams":{"codec_type":"video"}})", 0, 0},
        {R"([{"codec_type":"video"}])", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.probe);
        auto probe = base::json::parse(c.probe);
        ASSERT_TRUE(probe.has_value());
        EXPECT_EQ(validation::count_streams(*probe, "video"), c.video);
        EXPECT_EQ(validation::count_streams(*probe, "audio"), c.audio);
    }
}

// The first object whose codec_type is exactly the string "video" is returned, so index 4 wins
// over 5. An empty array gives nullptr.
TEST(FirstVideoStream, PassesOverOtherStreams) {
    auto probe = base::json::parse(
        R"([{"codec_type":"audio"},{"index":1},{"codec_type":"Video"},{"codec_type":["video"]},7,)"
        R"({"codec_type":"video","index":4},{"codec_type":"video","index":5}])");
    ASSERT_TRUE(probe.has_value());
    const auto* stream = validation::first_video_stream(*probe->array());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(base::json::to_compact(*stream), R"({"codec_type":"video","index":4})");
    EXPECT_EQ(validation::first_video_stream({}), nullptr);
}

// Packs the values as little-endian 16-bit PCM, low byte first: 256 becomes 0x00, 0x01. odd_tail
// adds one stray byte.
std::string samples(std::initializer_list<int16_t> values, bool odd_tail = false) {
    std::string bytes;
    for (int16_t v : values) {
        bytes += char(uint16_t(v) & 0xFF);
        bytes += char(uint16_t(v) >> 8);
    }
    if (odd_tail) bytes += char(0x7F);
    return bytes;
}

// A sample counts as signal when its magnitude is at least 33, so 32 does not and -33 does. With
// odd_tail, 3 bytes hold one sample of 1 and a lone byte that is not read. 256 counts through its
// high byte.
TEST(PcmSignal, FloorIs33) {
    struct Case {
        const char* name;
        std::string pcm;
        bool signal;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"within 32", samples({0, 32, -32, 5}), false},
        {"33", samples({0, 33}), true},
        {"-33", samples({-33}), true},
        {"most negative", samples({-32768}), true},
        {"odd last byte ignored", samples({1}, true), false},
        {"high byte matters", samples({256}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validation::pcm_has_signal(c.pcm), c.signal);
    }
}

// Real movies probed and decoded by the real tools.
TEST(MediaProbe, RealMovies) {
    // The tone has amplitude 0.5 and the silent movie amplitude 0; the video-only movie is 64x48
    // with no audio stream.
    testing_media::TempDir dir;
    const auto toned = dir / "tone.mov";
    const auto silent = dir / "silent.mov";
    const auto mute = dir / "video-only.mov";
    using testing_media::make_fixture;
    using testing_media::sine;
    ASSERT_TRUE(make_fixture(toned, {.seconds = 1, .audio = {sine(440, 0.5)}}));
    ASSERT_TRUE(make_fixture(silent, {.seconds = 1, .audio = {sine(440, 0)}}));
    ASSERT_TRUE(make_fixture(mute, {.seconds = 1, .width = 64, .height = 48}));

    auto probe = validation::ffprobe_media(toned);
    ASSERT_TRUE(probe.has_value()) << probe.error();
    EXPECT_EQ(validation::count_streams(*probe, "video"), 1u);
    EXPECT_EQ(validation::count_streams(*probe, "audio"), 1u);
    // The tone fixture sets no width, and 320 is expected as its frame width.
    const auto* stream = validation::first_video_stream(*base::json::find(*probe->object(), "streams")->array());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(*base::json::find(*stream->object(), "width"), base::json::Value(320));
    EXPECT_TRUE(base::json::find(*probe->object(), "format") != nullptr);

    auto signal = validation::audio_has_signal(toned);
    ASSERT_TRUE(signal.has_value()) << signal.error();
    EXPECT_TRUE(*signal);
    signal = validation::audio_has_signal(silent);
    ASSERT_TRUE(signal.has_value()) << signal.error();
    EXPECT_FALSE(*signal);
    // With no audio stream, the decode of stream 0:a:0 fails, so an error comes back rather than
    // false.
    signal = validation::audio_has_signal(mute);
    ASSERT_FALSE(signal.has_value());
    EXPECT_TRUE(signal.error().starts_with("ffmpeg audio decode failed: ")) << signal.error();

    auto missing = validation::ffprobe_media(dir / "missing.mov");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().starts_with("ffprobe failed: ")) << missing.error();
    // The error text is trimmed, so ffprobe's trailing newline does not end it.
    EXPECT_NE(missing.error().back(), '\n');
}

}  // namespace
