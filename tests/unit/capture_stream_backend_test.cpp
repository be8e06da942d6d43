// The capture-stream back-end of the screen recorder against a scripted stream: what the start
// configures and attaches, how samples reach the real live writer, the delegate's single relay
// of a failure, the stop's tolerated and fatal stop errors, and failed starts.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <future>
#include <regex>

#include "commands/recording.h"
#include "commands/recording_emitter.h"
#include "support/movie_checks.h"
#include "support/recorder_fixtures.h"
#include "support/scoped_env.h"
#include "support/synthetic_media.h"
#include "support/temp_dir.h"
#include "video/macos/control.h"
#include "video/macos/environment.h"
#include "video/macos/persisted_state.h"
#include "video/macos/recording_slot.h"
#include "video/macos/start.h"
#include "video/macos/stop.h"

namespace {

using namespace std::chrono_literals;
using namespace video::macos;
using namespace testing_recorder;
using video::RecordingAudioOptions;
using video::VideoScope;
namespace cap = platform::capture;
namespace fs = std::filesystem;
using platform::media::AudioBuffer;
using platform::media::MediaTime;

// What the test scripts and what the stream saw.
struct Script {
    // Output types whose `add_*_output` call the fake refuses, as checked by `refused()`.
    std::vector<cap::OutputType> refuse;
    // When set, `start_capture` fails with this text and `started` stays false.
    std::optional<std::string> start_error;
    // Returned by `stop_capture`. Tests set it after the start through `stream_->script_`, because
    // the stream holds its own copy of the script.
    std::optional<cap::StopError> stop_error;
    // Lets a test hold a stop inside `stop_capture` until it opens the gate.
    testing_recorder::Gate* stop_gate = nullptr;  // the stop waits here when set
    // Returned as-is by `dropped_samples()`.
    cap::DroppedSamples dropped;  // samples the stream could not deliver
};

// Scripted stream. It keeps the filter, configuration, delegate and output handlers it was given
// in public members for tests to inspect. Samples are pushed by calling the registered handlers
// synchronously on the caller's thread.
class FakeStream final : public cap::CaptureStream {
public:
    FakeStream(Script script, cap::StreamFilter filter, cap::StreamConfiguration config,
               std::shared_ptr<cap::StreamDelegate> delegate)
        : script_(std::move(script)), filter(filter), config(config), delegate(std::move(delegate)) {}

    // Screen output ids are the 1-based count of screen handlers registered so far.
    base::Result<cap::OutputId> add_screen_output(cap::ScreenHandler handler) override {
        if (refused(cap::OutputType::Screen)) return base::fail("refused by the test");
        screen.push_back(std::move(handler));
        return screen.size();
    }
    // Computer audio and microphone handlers go into separate lists. The returned id is 100 plus
    // both counts, so the first audio output gets 101 and a following microphone output 102.
    base::Result<cap::OutputId> add_audio_output(cap::OutputType type, cap::AudioHandler handler) override {
        if (refused(type)) return base::fail("refused by the test");
        (type == cap::OutputType::Audio ? audio : microphone).push_back(std::move(handler));
        return 100 + audio.size() + microphone.size();
    }
    // Removing an output does nothing, and its handler stays registered.
    void remove_output(cap::OutputId) override {}
    base::Status start_capture() override {
        if (script_.start_error) return base::fail(*script_.start_error);
        started = true;
        return {};
    }
    // The gate wait comes before the scripted error, so a held stop still reports that error once
    // released.
    cap::StopStatus stop_capture() override {
        if (script_.stop_gate) script_.stop_gate->arrive_and_wait();
        if (script_.stop_error) return std::unexpected(*script_.stop_error);
        return {};
    }
    cap::DroppedSamples dropped_samples() const override { return script_.dropped; }

    // Every registered screen handler gets the sample, in registration order.
    void screen_sample(const cap::ScreenSample& sample) {
        for (auto& h : screen) h(sample);
    }
    void audio_sample(cap::OutputType type, const AudioBuffer& buffer) {
        for (auto& h : type == cap::OutputType::Audio ? audio : microphone) h(buffer);
    }

    // Public and mutable, so a test can script the stop's outcome after the stream was made.
    Script script_;
    cap::StreamFilter filter;
    cap::StreamConfiguration config;
    std::shared_ptr<cap::StreamDelegate> delegate;
    std::vector<cap::ScreenHandler> screen;
    std::vector<cap::AudioHandler> audio, microphone;
    bool started = false;

private:
    bool refused(cap::OutputType type) const {
        return std::find(script_.refuse.begin(), script_.refuse.end(), type) != script_.refuse.end();
    }
};

// An odd width and height on purpose; the first test checks that the written movie is 800 x 600.
const VideoScope kOddRegion{VideoScope::Region{100, 100, 801, 601}};

class CaptureStreamBackend : public ::testing::Test {
protected:
    // Every test begins with an empty script; `use()` may replace it later.
    CaptureStreamBackend() { use(Script{}); }
    // Stops any recording a test left running, so its state does not carry into the next test.
    ~CaptureStreamBackend() override {
        if (is_recording()) (void)stop();
    }

    // Builds a fresh environment. Its content query returns `content`, and its stream factory
    // makes a `FakeStream` from `script` and remembers it in `stream_`.
    void use(Script script, ShareableContent content = one_display()) {
        Environment env = default_environment();
        // Sleeps requested by the code under test go through `fast_`.
        env.sleeper = &fast_;
        env.shareable_content = [content]() -> base::Result<ShareableContent> { return content; };
        env.create_stream = [this, script](const cap::StreamFilter& filter, const cap::StreamConfiguration& config,
                                           std::shared_ptr<cap::StreamDelegate> delegate)
            -> base::Result<std::unique_ptr<cap::CaptureStream>> {
            auto made = std::make_unique<FakeStream>(script, filter, config, std::move(delegate));
            // A non-owning pointer; ownership goes to the caller with the returned `unique_ptr`.
            stream_ = made.get();
            return std::unique_ptr<cap::CaptureStream>(std::move(made));
        };
        // The previous scoped environment is destroyed before the new one is installed.
        environment_.reset();
        environment_.emplace(std::move(env));
    }

    // One 1920 x 1080 display with id 1 and one 640 x 480 window with id 42, which the
    // window-recording test relies on.
    static ShareableContent one_display() {
        return ShareableContent{
            .displays = {{.id = 1, .width = 1920, .height = 1080, .pixel_width = 1920, .pixel_height = 1080}},
            .windows = {{.id = 42, .frame = {50, 60, 640, 480}}},
        };
    }

    base::Status start(const RecordingAudioOptions& options, const VideoScope& scope = kOddRegion) {
        return start_with_stream_failure_handler(data(), scope, options);
    }

    // `seconds` of moving frames at 30 per second, with tones in 10 ms buffers on the audio
    // outputs (440 Hz computer audio, 880 Hz microphone), fed at twice real time.
    void feed(double seconds, uint32_t width = 801, uint32_t height = 601) {
        // Timestamps start at 500 s. For example, `feed(2.5)` sends 75 frames, each stamped `frame
        // * 1e9 / 30` ns after the base.
        const MediaTime base = 500s;
        const testing_media::ToneShape system{.frequency = 440}, mic{.frequency = 880};
        uint64_t audio_at = 0;
        for (uint32_t frame = 0; frame < seconds * 30; ++frame) {
            const MediaTime pts = base + MediaTime(int64_t(frame * 1e9 / 30));
            stream_->screen_sample({.image = testing_media::moving_frame(width, height, frame, pts),
                                    .status = cap::FrameStatus::Complete, .pts = pts});
            // Audio comes in 480-sample buffers, 10 ms at 48 kHz. Buffers are sent until the audio
            // clock reaches the frame's time plus 33 ms, so the audio stays about one frame ahead
            // of the video. Each computer audio buffer is paired with a microphone buffer carrying
            // the same timestamp.
            for (; base + MediaTime(int64_t(audio_at * 1e9 / 48000)) < pts + 33ms; audio_at += 480) {
                const MediaTime at = base + MediaTime(int64_t(audio_at * 1e9 / 48000));
                stream_->audio_sample(cap::OutputType::Audio, testing_media::tone(system, audio_at, 480, at));
                stream_->audio_sample(cap::OutputType::Microphone, testing_media::tone(mic, audio_at, 480, at));
            }
            // 16 ms of wall time per 33 ms frame is what makes the feed run at about twice real
            // time.
            std::this_thread::sleep_for(16ms);
        }
    }

    // Per-test data directory; `breadcrumb()` is the state file that a start writes and a
    // successful stop removes.
    fs::path data() const { return dir_ / "data"; }
    fs::path breadcrumb() const { return data() / "recording-state.json"; }
    // True when the recordings directory is absent or empty.
    bool recordings_empty() const {
        return !fs::exists(data() / "recordings") || fs::is_empty(data() / "recordings");
    }

    testing_media::TempDir dir_;
    ScaledSleeper fast_{20};
    std::optional<ScopedEnvironment> environment_;
    // Collects telemetry entries so tests can look them up by code.
    BoundTelemetry telemetry_;
    FakeStream* stream_ = nullptr;
};

TEST_F(CaptureStreamBackend, StartsConfiguredAndRecordsBothSourcesIntoOneMovie) {
    ASSERT_TRUE(start({.microphone = true, .computer = true}));
    ASSERT_NE(stream_, nullptr);
    EXPECT_EQ(std::get<cap::StreamFilter::Display>(stream_->filter.content).display_id, 1u);
    // The configuration passed to the stream factory, checked field by field.
    const auto& c = stream_->config;
    EXPECT_EQ(c.width, 801u);
    EXPECT_EQ(c.height, 601u);
    EXPECT_EQ(c.source_rect, (cap::SourceRect{100, 100, 801, 601}));
    EXPECT_TRUE(c.shows_cursor);
    EXPECT_TRUE(c.captures_audio);
    EXPECT_EQ(c.sample_rate, 48000u);
    EXPECT_EQ(c.channel_count, 2u);
    // A 60 frames per second cap, 1e9 / 60 = 16,666,666 ns after integer division.
    EXPECT_EQ(c.minimum_frame_interval, std::chrono::nanoseconds(1'000'000'000 / 60));
    EXPECT_EQ(c.queue_depth, 6u);
    EXPECT_TRUE(c.captures_microphone);
    // No particular microphone is chosen.
    EXPECT_EQ(c.microphone_id, std::nullopt);
    EXPECT_TRUE(stream_->started);
    EXPECT_EQ(stream_->screen.size(), 1u);
    EXPECT_EQ(stream_->audio.size(), 1u);
    EXPECT_EQ(stream_->microphone.size(), 1u);

    // The state written at start is read back from disk before the stop deletes it.
    auto state = read_recording_state(data());
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state->backend, "screencapturekit");
    // No process id is stored for this back-end.
    EXPECT_EQ(state->pid, std::nullopt);
    EXPECT_TRUE(state->with_audio);

    feed(2.5);
    auto info = stop();
    ASSERT_TRUE(info) << info.error();
    // The movie is written at the path recorded in the breadcrumb at start.
    EXPECT_EQ(info->path, state->path);
    EXPECT_EQ(info->size_bytes, fs::file_size(info->path));
    EXPECT_EQ(info->video_defect, std::nullopt);
    EXPECT_FALSE(fs::exists(breadcrumb()));

    auto probe = testing_media::ffprobe(info->path);
    ASSERT_TRUE(probe) << probe.error();
    const auto video = probe->of_type("video");
    ASSERT_EQ(video.size(), 1u);
    // The odd 801 x 601 region is written as 800 x 600.
    EXPECT_EQ(video[0].width, 800) << "the writer makes odd sizes even";
    EXPECT_EQ(video[0].height, 600);
    EXPECT_NEAR(video[0].duration, 2.5, 0.3);
    ASSERT_EQ(probe->of_type("audio").size(), 1u) << "two sources are mixed into one track after the stop";
    auto samples = testing_media::decode_audio(info->path);
    ASSERT_TRUE(samples) << samples.error();
    // Each source's tone is measurable in the mixed track, so both reached it.
    EXPECT_GT(testing_media::tone_level(*samples, 440), 0.05);
    EXPECT_GT(testing_media::tone_level(*samples, 880), 0.05);
    EXPECT_TRUE(telemetry_.with_code("sck_recording_normalize_failed").empty());
}

TEST_F(CaptureStreamBackend, SamplesWithoutANewPictureKeepTheVideoGoing) {
    ASSERT_TRUE(start({.computer = true}));
    ASSERT_NE(stream_, nullptr);
    // One full picture, then 300 samples that carry only a status and no image.
    const MediaTime base = 100s;
    stream_->screen_sample({.image = testing_media::moving_frame(801, 601, 0, base),
                            .status = cap::FrameStatus::Complete, .pts = base});
    const testing_media::ToneShape sound{.frequency = 880};
    // Cycles through Idle, Blank and no status with `tick % 3`, so each kind occurs 100 times.
    const std::optional<cap::FrameStatus> still[] = {cap::FrameStatus::Idle, cap::FrameStatus::Blank, std::nullopt};
    for (int tick = 1; tick <= 300; ++tick) {  // 3 s in 10 ms steps, nothing moving on screen
        const MediaTime at = base + tick * 10ms;
        stream_->screen_sample({.status = still[tick % 3], .pts = at});
        // Audio buffers advance 480 samples per tick, matching the 10 ms steps.
        stream_->audio_sample(cap::OutputType::Audio, testing_media::tone(sound, uint64_t(tick) * 480, 480, at));
        // Brief pauses every 100 ms of media, far shorter than real time.
        if (tick % 10 == 0) std::this_thread::sleep_for(5ms);
    }
    auto info = stop();
    ASSERT_TRUE(info) << info.error();
    auto probe = testing_media::ffprobe(info->path);
    ASSERT_TRUE(probe) << probe.error();
    ASSERT_EQ(probe->of_type("video").size(), 1u);
    EXPECT_GT(probe->of_type("video")[0].duration, 2.5) << "the still picture lasts as long as the sound";
}

// Samples the stream could not hand over because the recording had fallen behind are lost like
// those the encoder was not ready for, and counted with them; a source the recording does not
// take is not counted.
TEST_F(CaptureStreamBackend, SamplesTheStreamCouldNotDeliverAreCountedAsDropped) {
    // Drop counts the stream itself reports, added on top of whatever the writer drops.
    use(Script{.dropped = {.screen = 7, .audio = 5, .microphone = 3}});
    ASSERT_TRUE(start({.computer = true}));
    // Only computer audio is recorded, so the microphone's 3 must not appear.
    feed(0.5);
    ASSERT_TRUE(stop());
    const auto reports = telemetry_.with_code("sck_writer_dropped_samples");
    ASSERT_EQ(reports.size(), 1u);
    std::smatch counts;
    // Captures the video count, then the two audio counts, the second of which is the
    // microphone's.
    ASSERT_TRUE(std::regex_search(reports[0].message, counts,
                                  std::regex(R"(video_dropped_not_ready: (\d+),.*audio_dropped_not_ready: \[(\d+), (\d+)\])")))
        << reports[0].message;
    // At least, not equal, because the writer may also have dropped samples that were not ready.
    EXPECT_GE(std::stoull(counts[1]), 7u);
    EXPECT_GE(std::stoull(counts[2]), 5u);
    EXPECT_EQ(counts[3], "0") << "no microphone in this recording";
}

// An emitter that notes whether SCK_STREAM_ERROR was free while it emitted.
class LockProbingEmitter final : public commands::EventEmitter {
public:
    // `try_lock` succeeds only if no one holds `SCK_STREAM_ERROR` at that moment. Each emit
    // records the result before passing the event on.
    base::Status emit(std::string_view name, base::json::Value payload) override {
        free_while_emitting.push_back(SCK_STREAM_ERROR.try_lock().has_value());
        return events.emit(name, std::move(payload));
    }
    commands::RecordingEmitter events;
    std::vector<bool> free_while_emitting;
};

TEST_F(CaptureStreamBackend, StreamErrorIsStoredOnceRelayedOnceAndBecomesTheDefect) {
    // Points `XDG_DATA_HOME` into the temporary directory for the duration of this test.
    testing_support::ScopedEnv xdg("XDG_DATA_HOME", (dir_ / "xdg").string());
    auto app = std::make_shared<LockProbingEmitter>();
    // Starts through the command layer with the probing emitter as the app, so the relayed failure
    // can be observed.
    ASSERT_TRUE(commands::start_video_recording(app, kOddRegion, false, RecordingAudioOptions{.computer = true}));
    feed(1.0);
    // The stream fails twice, on threads of its own.
    for (const char* error : {"window 42 is gone", "X server connection lost"})
        std::async(std::launch::async, [&] { stream_->delegate->stream_did_stop_with_error(error); }).get();

    // Only the first failure becomes the stored error and the recording's defect.
    const std::string first = "the capture stopped: window 42 is gone";
    const std::vector<telemetry::RecordingClient::Entry> reported{
        {"sck_stream_stopped_with_error", telemetry::Level::Error,
         first + ". Anything captured after this point is missing from the recording."},
        {"sck_stream_stopped_with_error", telemetry::Level::Error,
         "the capture stopped: X server connection lost. Anything captured after this "
         "point is missing from the recording."},
    };
    // Both failures reach telemetry as errors, in the order they occurred.
    EXPECT_EQ(telemetry_.with_code("sck_stream_stopped_with_error"), reported);
    // The app is told only once, with the first failure as `nativeFailure`.
    const std::vector<commands::RecordingEmitter::Event> emitted{
        {"mivor:recorder:stop-clicked", base::json::Object{{"nativeFailure", first}}}};
    EXPECT_EQ(app->events.events(), emitted);
    // Exactly one emit, made while the stored error's lock was free.
    EXPECT_EQ(app->free_while_emitting, std::vector<bool>{true});

    // The stream has stopped by itself: its stop error is tolerated.
    stream_->script_.stop_error = {cap::StopFailure::AlreadyStopped, "the stream was already stopped: window 42 is gone"};
    testing::internal::CaptureStderr();
    // A stop through the command layer, whose stderr note is captured here.
    auto info = commands::stop_video_recording();
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(info) << info.error();
    EXPECT_NE(said.find("[video] capture stream was already stopped during finalize: stop capture stream: "
                        "the stream was already stopped: window 42 is gone\n"),
              std::string::npos)
        << said;
    // The stored first failure is returned as the video defect.
    EXPECT_EQ(info->video_defect, first);
    EXPECT_GT(info->size_bytes, 0u);
    // The stop takes the stored error, leaving it empty for the next recording.
    EXPECT_EQ(SCK_STREAM_ERROR.with([](auto& e) { return e; }), std::nullopt) << "taken by the stop";
}

TEST_F(CaptureStreamBackend, OtherStopErrorsFailTheStopAndKeepTheBreadcrumb) {
    ASSERT_TRUE(start({.computer = true}));
    feed(0.5);
    stream_->script_.stop_error = {cap::StopFailure::Failed, "connection interrupted"};
    // Any other stop failure is returned, prefixed with "stop capture stream: ".
    EXPECT_EQ(error_of(stop()), "stop capture stream: connection interrupted");
    // The breadcrumb stays on disk after this failed stop.
    EXPECT_TRUE(fs::exists(breadcrumb()));
    // The recording is over even so, and a second stop reports that nothing is recording.
    EXPECT_FALSE(is_recording());
    EXPECT_EQ(error_of(stop()), "Not recording");
}

TEST_F(CaptureStreamBackend, WriterThatNeverGotAFrameFailsTheStopWithItsNote) {
    ASSERT_TRUE(start({.computer = true}));
    // Fails the stream before any frame was fed.
    stream_->delegate->stream_did_stop_with_error("boom");
    // The stop's error wraps the missing output file with the stream error and the writer's note.
    EXPECT_EQ(error_of(stop()),
              "The recording stopped before a movie was written: output file missing (the capture stopped: "
              "boom; the capture never delivered a picture of the screen)");
    const std::vector<telemetry::RecordingClient::Entry> reported{
        {"sck_writer_finish_failed", telemetry::Level::Error,
         "fragmented recorder did not finish cleanly: the capture never delivered a picture of the screen"}};
    EXPECT_EQ(telemetry_.with_code("sck_writer_finish_failed"), reported);
    EXPECT_TRUE(fs::exists(breadcrumb()));
}

// One case per way a start can fail. Every case must leave no recording running, no breadcrumb and
// nothing under recordings.
TEST_F(CaptureStreamBackend, FailedStartsLeaveNothingBehind) {
    struct Case {
        Script script;
        ShareableContent content;
        VideoScope scope;
        std::string error;
    };
    const Case cases[] = {
        {{.refuse = {cap::OutputType::Screen}}, one_display(), kOddRegion,
         "the capture stream refused the screen output: refused by the test"},
        {{.refuse = {cap::OutputType::Audio}}, one_display(), kOddRegion,
         "the capture stream refused the Audio output: refused by the test"},
        {{.refuse = {cap::OutputType::Microphone}}, one_display(), kOddRegion,
         "the capture stream refused the Microphone output: refused by the test"},
        {{.start_error = "no such display"}, one_display(), kOddRegion,
         "start capture stream: no such display"},
        {{}, ShareableContent{}, kOddRegion, "No display is available for recording"},
        {{}, one_display(), VideoScope{VideoScope::Window{7}}, "window 7 not found"},
    };
    for (const auto& c : cases) {
        // Each case installs its own script and content, and the start makes a new `FakeStream`.
        use(c.script, c.content);
        // Both sources are requested so that each of the screen, Audio and Microphone outputs is
        // attempted.
        EXPECT_EQ(error_of(start({.microphone = true, .computer = true}, c.scope)), c.error);
        EXPECT_FALSE(is_recording()) << c.error;
        EXPECT_FALSE(fs::exists(breadcrumb())) << c.error;
        EXPECT_TRUE(recordings_empty()) << c.error;
    }
}

// Recording window 42 filters the stream to that window, hides the cursor, takes its 640 width at
// scale 1 and sets no source rectangle.
TEST_F(CaptureStreamBackend, WindowRecordingHidesTheCursor) {
    ASSERT_TRUE(start({.computer = true}, VideoScope{VideoScope::Window{42}}));
    EXPECT_EQ(std::get<cap::StreamFilter::Window>(stream_->filter.content).window_id, 42u);
    EXPECT_FALSE(stream_->config.shows_cursor);
    EXPECT_EQ(stream_->config.width, 640u);
    EXPECT_EQ(stream_->config.source_rect, std::nullopt);
}

TEST_F(CaptureStreamBackend, PauseIsNotSupported) {
    ASSERT_TRUE(start({.computer = true}));
    const std::string refused = "Pause is not supported yet for computer-audio recordings.";
    // Both pause and resume are refused, and the recording carries on unpaused.
    EXPECT_EQ(error_of(video::macos::pause()), refused);
    EXPECT_EQ(error_of(resume()), refused);
    EXPECT_FALSE(is_paused());
    EXPECT_TRUE(is_recording());
}

TEST_F(CaptureStreamBackend, RollingSegmentsWithoutRecordingOutputsRecordNoFiles) {
    // Copies the fixture's environment, makes its recording-output hook fail, and installs the
    // copy for this test only.
    Environment env = environment();
    env.add_recording_output = [](platform::capture::CaptureStream&, const platform::capture::RecordingOutputConfiguration&)
        -> base::Result<std::unique_ptr<platform::capture::RecordingOutput>> {
        return base::fail("computer-audio recording needs the capture stream's recording output (capability level 15).");
    };
    ScopedEnvironment scoped(env);
    // The start still succeeds; the failure is only reported as a warning.
    ASSERT_TRUE(start({.computer = true, .segment_only = true}));
    // No screen handler is registered, because no writer was made.
    EXPECT_TRUE(stream_->screen.empty()) << "no writer, no writer outputs";
    const std::vector<telemetry::RecordingClient::Entry> reported{
        {"sck_rolling_segment_start_failed", telemetry::Level::Warning,
         "failed to start initial rolling segment: add rolling capture-stream recording output: "
         "computer-audio recording needs the capture stream's recording output (capability level 15)."}};
    EXPECT_EQ(telemetry_.with_code("sck_rolling_segment_start_failed"), reported);
    auto info = stop();
    ASSERT_TRUE(info) << info.error();
    // The stop succeeds with no file, zero bytes, no segments and no defect.
    EXPECT_FALSE(fs::exists(info->path));
    EXPECT_EQ(info->size_bytes, 0u);
    EXPECT_TRUE(info->segments.empty());
    EXPECT_EQ(info->video_defect, std::nullopt);
}

TEST_F(CaptureStreamBackend, StatusQueriesAnswerWhileAStopRuns) {
    Gate held;
    Script slow{.stop_gate = &held};
    use(slow);
    ASSERT_TRUE(start({.computer = true}));
    feed(0.3);
    // The stop runs on another thread and blocks at the gate inside `stop_capture`.
    auto stopping = std::async(std::launch::async, [] { return stop(); });
    // Waits until the stop has reached the gate, so the queries below really overlap it.
    held.wait_for_arrival();  // the stop holds the slot until the gate opens
    // Both queries must answer within 5 s while the stop is held.
    const auto during = answer_within([] { return std::array{is_recording(), is_paused()}; }, 5000ms);
    // Opening the gate only after the queries lets the stop finish.
    held.open();
    EXPECT_EQ(during, (std::array{true, false})) << "a status query waited for the stop";
    auto info = stopping.get();
    EXPECT_TRUE(info) << info.error();
    EXPECT_FALSE(is_recording());
}

TEST_F(CaptureStreamBackend, MicrophoneNeedsCapabilityFifteen) {
    Environment env = environment();
    // The system version tool is replaced by a script printing 14.6; the error below reports it as
    // 14.
    env.sw_vers_tool = write_script(dir_ / "sw_vers", "echo 14.6");
    ScopedEnvironment scoped(env);
    EXPECT_EQ(error_of(start({.microphone = true, .computer = true})),
              "configure the capture stream's microphone: microphone capture needs capability level 15, this "
              "system reports 14");
    // The same system can still start a recording without the microphone.
    EXPECT_TRUE(start({.computer = true}));
}

}  // namespace
