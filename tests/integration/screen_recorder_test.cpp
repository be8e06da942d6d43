// Screen recordings end to end on the headless session, with both back-ends: a region over a
// moving picture with a tone on the virtual microphone (and one on the speaker for the capture
// stream), the breadcrumb while it runs, and the movie and VideoStopInfo after the stop.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <future>
#include <thread>

#include "commands/recording.h"
#include "commands/recording_emitter.h"
#include "platform/capture/shareable_content.h"
#include "screencapture_tool/command_line.h"
#include "support/desktop_fixtures.h"
#include "support/headless_audio.h"
#include "support/headless_display.h"
#include "support/movie_appears.h"
#include "support/movie_checks.h"
#include "support/solid_window.h"
#include "support/file_size_limit.h"
#include "support/recorder_fixtures.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "video/macos/control.h"
#include "video/macos/environment.h"
#include "video/macos/persisted_state.h"
#include "video/macos/start.h"
#include "video/macos/stop.h"

namespace {

using namespace std::chrono_literals;
using namespace video::macos;
using testing_recorder::error_of;
using video::RecordingAudioOptions;
using video::VideoScope;
namespace fs = std::filesystem;

using testing_recorder::play_heard_tone;
using testing_recorder::play_tone;
using testing_recorder::require_headless_session;
using testing_recorder::seconds_between;

class ScreenRecording : public ::testing::TestWithParam<bool> {  // true: the capture stream
protected:
    void SetUp() override {
        require_headless_session();
        auto window = testing_desktop::MovingWindow::open("mivor recorded", 0, 0, 640, 480);
        ASSERT_TRUE(window) << window.error();
        window_.emplace(std::move(*window));
    }
    void TearDown() override {
        if (is_recording()) (void)stop();
    }
    fs::path data() const { return dir_ / "data"; }

    // Stops the recording on another thread while this one asks the status queries over and
    // over, as the front end does while its stop runs; they must never wait for the stop.
    static base::Result<VideoStopInfo> stop_while_asking() {
        auto stopping = std::async(std::launch::async, [] { return stop(); });
        std::chrono::nanoseconds longest{0};
        int asked = 0, running = 0;
        do {
            const auto began = std::chrono::steady_clock::now();
            running += is_recording() && commands::is_video_recording();
            (void)is_paused();
            (void)commands::is_video_paused();
            longest = std::max(longest, std::chrono::steady_clock::now() - began);
            ++asked;
        } while (stopping.wait_for(5ms) != std::future_status::ready);
        std::printf("status queries during the stop: %d asked, %d answered recording, longest %.3f ms\n", asked,
                    running, std::chrono::duration<double, std::milli>(longest).count());
        EXPECT_LT(longest, 1s);  // 50 ms is the goal; a loaded machine may stall a thread
        EXPECT_GT(running, 0) << "the recording runs until its stop ends";
        return stopping.get();
    }

    testing_media::TempDir dir_;
    std::optional<testing_desktop::MovingWindow> window_;
};

TEST_P(ScreenRecording, RegionWithToneEndToEnd) {
    const bool stream = GetParam();
    // Both tones sound before the start and last past the stop: a busy machine may take a while
    // to start their players, and the recorder's start may take seconds too.
    auto mic_tone = play_heard_tone("mic", 15, 440);
    auto speaker_tone = stream ? play_heard_tone("speaker", 15, 660) : std::nullopt;

    using Clock = std::chrono::steady_clock;
    const RecordingAudioOptions options{.microphone = true, .computer = stream};
    const auto starting = Clock::now();
    ASSERT_TRUE(start_with_stream_failure_handler(data(), VideoScope{VideoScope::Region{0, 0, 640, 480}}, options));
    auto during = read_recording_state(data());
    ASSERT_TRUE(during) << during.error();
    EXPECT_EQ(during->backend, stream ? "screencapturekit" : "screencapture");
    EXPECT_EQ(during->pid.has_value(), !stream);
    EXPECT_TRUE(during->with_audio);
    const auto movie = testing_recorder::wait_for_movie(during->path, starting);
    ASSERT_TRUE(movie) << "the recorder never created its movie";
    std::this_thread::sleep_for(3s);

    const auto stopping = Clock::now();
    auto info = stop_while_asking();
    const auto stopped = Clock::now();
    ASSERT_TRUE(info) << info.error();
    EXPECT_FALSE(is_recording());
    EXPECT_FALSE(commands::is_video_recording());
    EXPECT_FALSE(fs::exists(data() / "recording-state.json")) << "the breadcrumb goes with the stop";
    EXPECT_EQ(info->path, during->path);
    ASSERT_TRUE(fs::exists(info->path));
    EXPECT_EQ(info->size_bytes, fs::file_size(info->path));
    EXPECT_GE(info->duration_ms, 3000u);
    EXPECT_LT(info->duration_ms, 20000u);
    EXPECT_TRUE(info->segments.empty());
    EXPECT_EQ(info->video_defect, std::nullopt);

    auto probe = testing_media::ffprobe(info->path);
    ASSERT_TRUE(probe) << probe.error();
    const auto video = probe->of_type("video");
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].codec_name, "h264");
    EXPECT_EQ(video[0].width, 640);
    EXPECT_EQ(video[0].height, 480);
    // The time between the movie's creation and the stop as seen here (3 s, longer on a busy
    // machine), less what the recorder took to deliver its first picture.
    EXPECT_GT(video[0].duration, seconds_between(movie->seen, stopping) - 1.5);
    EXPECT_LT(video[0].duration, seconds_between(movie->before, stopped) + 0.2);
    ASSERT_EQ(probe->of_type("audio").size(), 1u);
    auto samples = testing_media::decode_audio(info->path);
    ASSERT_TRUE(samples) << samples.error();
    EXPECT_GT(testing_media::tone_level(*samples, 440), 0.05) << "the microphone";
    if (stream) {
        EXPECT_GT(testing_media::tone_level(*samples, 660), 0.05) << "the computer's audio";
    }
}

// A still screen is held until the stop: after its last change (a window over the recorded
// region goes away) the movie runs on for as long as the recording did, though the capture sends
// no new picture after that change. Measured from the change, so the time the recorder takes to
// deliver its first picture does not count.
TEST_P(ScreenRecording, AStillScreenIsHeldUntilTheStop) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    auto window = testing_x11::SolidWindow::show(1000, 500, 320, 240, 0xE0E0E0);
    ASSERT_TRUE(window) << window.error();
    const RecordingAudioOptions options{.computer = GetParam()};  // computer audio: the capture stream
    ASSERT_TRUE(start_with_stream_failure_handler(data(), VideoScope{VideoScope::Region{1000, 500, 640, 480}}, options));
    std::this_thread::sleep_for(1500ms);
    const auto changed = Clock::now();
    window->hide();  // the last change of the region
    std::this_thread::sleep_for(3500ms);
    const auto stopping = Clock::now();
    auto info = stop();
    ASSERT_TRUE(info) << info.error();

    auto probe = testing_media::ffprobe(info->path, true);
    ASSERT_TRUE(probe) << probe.error();
    const auto video = probe->of_type("video");
    ASSERT_EQ(video.size(), 1u);
    const auto packets = probe->packets_of(0);
    auto frames = testing_media::decode_frames(info->path, 156, 116, 8, 8);  // inside the window
    ASSERT_TRUE(frames) << frames.error();
    ASSERT_EQ(frames->size(), packets.size());
    const auto differs = [&](const testing_media::RgbFrame& f) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((f.at(4, 4) >> shift) & 0xFF) - int((frames->front().at(4, 4) >> shift) & 0xFF)) > 40)
                return true;
        return false;
    };
    const auto gone = std::find_if(frames->begin(), frames->end(), differs);
    ASSERT_NE(gone, frames->end()) << "the window's going is in the movie";
    const double held = video[0].duration - packets[size_t(gone - frames->begin())].pts;
    const double waited = seconds(stopping - changed);
    // The change reaches the movie with the next frame (60 a second, later on a busy machine).
    EXPECT_GE(held, waited - 0.2);
    EXPECT_LE(held, waited + 0.05);
    // A still picture is repeated about once a second, not at the frame rate.
    EXPECT_LT(packets.size(), 16u);
}

// A disk that fills while the recording runs (here a file size limit on the recorder, whichever
// process writes): the stop keeps the movie and says in its defect that it was not written in
// full, where it used to answer a clean stop of the whole recorded time.
TEST_P(ScreenRecording, AMovieThatCannotBeWrittenInFullSaysSoAtTheStop) {
    const RecordingAudioOptions options{.computer = GetParam()};  // computer audio: the capture stream
    constexpr uint64_t kLimit = 384 * 1024;  // about three of the eight seconds
    base::Result<VideoStopInfo> info;
    {
        testing_support::ScopedFileSizeLimit limit(kLimit);
        auto started = start_with_stream_failure_handler(data(), VideoScope{VideoScope::Region{0, 0, 640, 480}}, options);
        ASSERT_TRUE(started) << started.error();
        std::this_thread::sleep_for(8s);
        info = stop();
    }
    ASSERT_TRUE(info) << info.error();
    ASSERT_TRUE(info->video_defect) << info->size_bytes << " bytes written";
    EXPECT_TRUE(info->video_defect->starts_with("The recording could not be written in full: ")) << *info->video_defect;
    EXPECT_NE(info->video_defect->find("File too large"), std::string::npos) << *info->video_defect;
    EXPECT_TRUE(fs::exists(info->path)) << "what was written is kept";
    EXPECT_LE(info->size_bytes, kLimit);
}

INSTANTIATE_TEST_SUITE_P(Backends, ScreenRecording, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CaptureStream" : "RecorderTool"; });

TEST(RecorderTool, PausedTimeIsCutOut) {
    require_headless_session();
    using Clock = std::chrono::steady_clock;
    auto window = testing_desktop::MovingWindow::open("mivor paused", 0, 0, 320, 240);
    ASSERT_TRUE(window) << window.error();
    testing_media::TempDir dir;
    auto tone = play_tone("mic", 30, 440);
    const auto starting = Clock::now();
    ASSERT_TRUE(start_with_stream_failure_handler(dir / "data", VideoScope{VideoScope::Region{0, 0, 320, 240}},
                                                  {.microphone = true}));
    const auto movie = testing_recorder::wait_for_running_movie(dir / "data", starting);
    ASSERT_TRUE(movie) << "the recorder never created its movie";
    std::this_thread::sleep_for(1500ms);
    const auto pausing = Clock::now();
    ASSERT_TRUE(video::macos::pause());
    const auto paused = Clock::now();
    std::this_thread::sleep_for(4s);
    const auto resuming = Clock::now();
    ASSERT_TRUE(resume());
    const auto resumed = Clock::now();
    std::this_thread::sleep_for(1500ms);
    const auto stopping = Clock::now();
    auto info = stop();
    const auto stopped = Clock::now();
    ASSERT_TRUE(info) << info.error();
    auto probe = testing_media::ffprobe(info->path);
    ASSERT_TRUE(probe) << probe.error();
    ASSERT_EQ(probe->of_type("video").size(), 1u);
    ASSERT_EQ(probe->of_type("audio").size(), 1u);
    // Judged against the moments seen here, however long a busy machine made them: the movie holds
    // what ran before the pause and after the resume (a little less when a signal arrives late),
    // never the pause itself, which a frozen stretch would add in full.
    const double at_most = seconds_between(movie->before, paused) + seconds_between(resuming, stopped);
    const double at_least = seconds_between(movie->seen, pausing) + seconds_between(resumed, stopping);
    ASSERT_GT(seconds_between(paused, resuming), 1.5) << "the pause outlasts the slack, so a kept one shows";
    for (const auto* type : {"video", "audio"}) {
        EXPECT_GT(probe->of_type(type)[0].duration, at_least - 1.2) << type;
        EXPECT_LT(probe->of_type(type)[0].duration, at_most + 0.3) << type;
    }
}

TEST(RecorderTool, TargetThatCannotBeRecordedFailsTheStart) {
    require_headless_session();
    struct StopLeftover {
        ~StopLeftover() {
            if (is_recording()) (void)stop();
        }
    } leftover;
    testing_media::TempDir dir;
    const std::string reason = "screencapture: cannot record: window 134217727 not found";
    const auto started =
        start_with_stream_failure_handler(dir / "data", VideoScope{VideoScope::Window{0x7ffffff}}, {});
    if (started) {
        // Too busy a machine for the tool to load within the check: the stop answers its reason.
        EXPECT_EQ(error_of(stop()), "Recording stopped before macOS produced a video file: output file missing "
                                    "(screencapture child exited with exit status: 1; " + reason + ")");
    } else {
        EXPECT_EQ(started.error(), reason + ". Usually this means Screen Recording permission isn't granted (or was "
                                            "revoked after an update). Open System Settings → Privacy & Security → "
                                            "Screen Recording, make sure Mivor is enabled, and restart Mivor.");
        EXPECT_FALSE(fs::exists(dir / "data" / "recording-state.json"));
    }
    EXPECT_FALSE(is_recording());
}

TEST(CaptureStreamRecording, WindowThatClosesStopsTheFrontEndsRecording) {
    require_headless_session();
    auto window = testing_desktop::MovingWindow::open("mivor closing window", 50, 50, 320, 240);
    ASSERT_TRUE(window) << window.error();
    testing_media::TempDir dir;
    testing_support::ScopedEnv xdg("XDG_DATA_HOME", dir.path().string());
    auto app = std::make_shared<commands::RecordingEmitter>();
    using Clock = std::chrono::steady_clock;
    const auto starting = Clock::now();
    ASSERT_TRUE(commands::start_video_recording(app, VideoScope{VideoScope::Window{window->id()}}, false,
                                                RecordingAudioOptions{.computer = true}));
    const auto started = Clock::now();
    std::this_thread::sleep_for(1s);
    const auto closing = Clock::now();
    window->close();
    const auto closed = Clock::now();
    for (int i = 0; i < 500 && app->events().empty(); ++i) std::this_thread::sleep_for(10ms);
    const std::string failure =
        "ScreenCaptureKit stopped the stream mid-recording: grab window " + std::to_string(window->id()) +
        ": no such window on the screen";
    const std::vector<commands::RecordingEmitter::Event> emitted{
        {"mivor:recorder:stop-clicked", base::json::Object{{"nativeFailure", failure}}}};
    EXPECT_EQ(app->events(), emitted);

    auto info = commands::stop_video_recording();
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->video_defect, failure);
    auto probe = testing_media::ffprobe(info->path);
    ASSERT_TRUE(probe) << probe.error();
    ASSERT_EQ(probe->of_type("video").size(), 1u);
    EXPECT_EQ(probe->of_type("video")[0].width, 320);
    // The window was recorded from the start until it closed (1 s, longer on a busy machine).
    EXPECT_GT(probe->of_type("video")[0].duration, seconds_between(started, closing) - 0.5);
    EXPECT_LT(probe->of_type("video")[0].duration, seconds_between(starting, closed) + 0.5);
}

// The recorder tool opens the microphone before it creates the movie: an audio server it cannot
// reach fails the start within its check, with the tool's reason, and leaves no file behind. On
// a machine too busy for the tool to load within the check, the stop answers that reason.
TEST(RecorderTool, UnreachableAudioServerFailsTheStart) {
    require_headless_session();
    testing_media::TempDir dir;
    testing_support::ScopedEnv server("PULSE_SERVER", "unix:" + (dir / "no-audio-server").string());
    const std::string reason = "screencapture: cannot record: microphone: ";
    const auto started =
        start_with_stream_failure_handler(dir / "data", VideoScope{VideoScope::Region{0, 0, 320, 240}}, {.microphone = true});
    if (started) {
        const auto error = error_of(stop());
        EXPECT_TRUE(error.starts_with("Recording stopped before macOS produced a video file: output file missing "
                                      "(screencapture child exited with exit status: 1; " + reason))
            << error;
        EXPECT_TRUE(fs::exists(dir / "data" / "recording-state.json")) << "kept for recovery";
    } else {
        EXPECT_TRUE(started.error().starts_with(reason)) << started.error();
        EXPECT_TRUE(started.error().ends_with("make sure Mivor is enabled, and restart Mivor.")) << started.error();
        EXPECT_FALSE(fs::exists(dir / "data" / "recording-state.json"));
    }
    EXPECT_FALSE(is_recording());
    EXPECT_TRUE(fs::is_empty(dir / "data" / "recordings")) << "no movie was created";

    // The recorder half on its own (the tool's own check passed, the server went away since).
    const fs::path movie = dir / "recorder.mov";
    auto recorder = base::run({.program = (default_environment().screencapture_tool.parent_path() /
                                           screencapture_tool::kRecorderProgram).string(),
                               .args = {"-v", "-g", "-R0,0,320,240", movie.string()},
                               .timeout = 60s});
    ASSERT_TRUE(recorder) << recorder.error();
    EXPECT_EQ(recorder->status_text(), "exit status: 1");
    EXPECT_TRUE(recorder->stderr_bytes.starts_with("cannot record: microphone: ")) << recorder->stderr_bytes;
    EXPECT_FALSE(fs::exists(movie)) << "the inputs are opened before the movie is created";
}

// A file-size limit far below the 64 MiB of shared memory the audio server's client asks for: the
// tool is not killed by it before it records, and the start answers once the movie has its first
// picture (a tool killed while it loads fails the start).
TEST(RecorderTool, ALowFileSizeLimitStillRecordsWithTheMicrophone) {
    require_headless_session();
    auto window = testing_desktop::MovingWindow::open("mivor limited", 0, 0, 320, 240);
    ASSERT_TRUE(window) << window.error();
    struct StopLeftover {
        ~StopLeftover() {
            if (is_recording()) (void)stop();
        }
    } leftover;
    testing_media::TempDir dir;
    {
        testing_support::ScopedFileSizeLimit limit(64 * 1024);
        const auto started =
            start_with_stream_failure_handler(dir / "data", VideoScope{VideoScope::Region{0, 0, 320, 240}}, {.microphone = true});
        ASSERT_TRUE(started) << started.error();
    }
    std::this_thread::sleep_for(1s);
    auto info = stop();
    ASSERT_TRUE(info) << info.error();
    EXPECT_GT(info->size_bytes, 0u);
    EXPECT_LE(info->size_bytes, 64u * 1024);
}

// A data folder given relative to the current one and named like an option ("--x", as from
// proofshot --artifacts-dir --x) is a folder to the tool.
TEST(RecorderTool, RecordsUnderARelativeFolderNamedLikeAnOption) {
    require_headless_session();
    auto window = testing_desktop::MovingWindow::open("mivor dashed", 0, 0, 320, 240);
    ASSERT_TRUE(window) << window.error();
    testing_media::TempDir dir;
    struct InFolder {
        fs::path previous = fs::current_path();
        explicit InFolder(const fs::path& folder) { fs::current_path(folder); }
        ~InFolder() { fs::current_path(previous); }
    } in_folder(dir.path());
    ASSERT_TRUE(start_with_stream_failure_handler("--x", VideoScope{VideoScope::Region{0, 0, 320, 240}}, {}));
    std::this_thread::sleep_for(1s);
    auto info = stop();
    ASSERT_TRUE(info) << info.error();
    EXPECT_TRUE(info->path.starts_with("--x/recordings/mivor-")) << info->path;
    EXPECT_GT(info->size_bytes, 0u);
    auto probe = testing_media::ffprobe(dir / info->path);
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(probe->of_type("video").size(), 1u);
}

// The recorder tool started as the engine starts it, recording a small region into `movie`.
base::Child record_region(const fs::path& movie) {
    auto child = spawn_screencapture(default_environment().screencapture_tool, {"-v", "-R0,0,320,240", movie.string()});
    EXPECT_TRUE(child) << child.error();
    return std::move(*child);
}

// Interrupts the tool, which must then finish its movie and exit 0: the movie's video seconds,
// none when it has no video track. `exited`, when given, is set to when its end was seen.
std::optional<double> interrupted_movie_seconds(base::Child& tool, const fs::path& movie,
                                                std::chrono::steady_clock::time_point* exited = nullptr) {
    EXPECT_TRUE(tool.signal(SIGINT));
    const auto status = tool.wait_for(30s);
    if (exited) *exited = std::chrono::steady_clock::now();
    EXPECT_TRUE(status && *status);
    EXPECT_EQ(base::status_text(status.value_or(std::nullopt).value_or(-1)), "exit status: 0") << tool.take_stderr();
    auto probe = testing_media::ffprobe(movie);
    EXPECT_TRUE(probe) << probe.error();
    if (!probe || probe->of_type("video").size() != 1) return std::nullopt;
    return probe->of_type("video")[0].duration;
}

// Stopping a paused recording continues the tool and interrupts it at once, as the stop does;
// the tool may take the interrupt before the continue, and must still cut the pause out. Each
// movie is judged against the moments this test saw: at most the time from the movie's creation
// to the pause plus the time from the continue to the tool's exit, so a slow machine that
// stretches either cannot pass for a pause kept as a frozen stretch (which adds the whole pause).
TEST(RecorderTool, StopWhilePausedAlwaysCutsThePause) {
    require_headless_session();
    using Clock = std::chrono::steady_clock;
    auto window = testing_desktop::MovingWindow::open("mivor paused stop", 0, 0, 320, 240);
    ASSERT_TRUE(window) << window.error();
    testing_media::TempDir dir;
    int frozen = 0;
    constexpr int kRuns = 16;
    // A frame's length and the rounding of the movie's end.
    constexpr double kFrameSlack = 0.25;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const fs::path movie = dir / ("paused-" + std::to_string(run) + ".mov");
        const auto starting = Clock::now();
        auto tool = record_region(movie);
        const auto appeared = testing_recorder::wait_for_movie(movie, starting);
        ASSERT_TRUE(appeared) << "the tool never created its movie";
        std::this_thread::sleep_for(800ms);
        ASSERT_TRUE(tool.signal(SIGSTOP));
        const auto paused = Clock::now();
        std::this_thread::sleep_for(1200ms);
        const auto continued = Clock::now();
        ASSERT_TRUE(tool.signal(SIGCONT));
        Clock::time_point ended;
        const auto seconds = interrupted_movie_seconds(tool, movie, &ended);
        ASSERT_TRUE(seconds);
        const double ran = seconds_between(appeared->before, paused) + seconds_between(continued, ended);
        ASSERT_GT(seconds_between(paused, continued), kFrameSlack) << "the pause outlasts the slack, so a kept one shows";
        if (*seconds > ran + kFrameSlack) {
            ++frozen;
            ADD_FAILURE() << *seconds << " s of movie from at most " << ran << " s of recording around a "
                          << seconds_between(paused, continued) << " s pause";
        }
    }
    EXPECT_EQ(frozen, 0) << "runs of " << kRuns << " that kept the pause as a frozen stretch";
}

// A stop sent while the tool is still starting waits for it: the tool records a short movie
// and exits normally, however early the interrupt comes.
TEST(RecorderTool, InterruptWhileStartingStillGivesAMovie) {
    require_headless_session();
    auto window = testing_desktop::MovingWindow::open("mivor early stop", 0, 0, 320, 240);
    ASSERT_TRUE(window) << window.error();
    testing_media::TempDir dir;
    for (const auto delay : {0ms, 1ms, 5ms, 20ms, 50ms, 100ms}) {
        SCOPED_TRACE(std::to_string(delay.count()) + " ms");
        const fs::path movie = dir / ("early-" + std::to_string(delay.count()) + ".mov");
        auto tool = record_region(movie);
        std::this_thread::sleep_for(delay);
        EXPECT_TRUE(interrupted_movie_seconds(tool, movie));
    }
}

// The recorder tool is told the display's number in the monitor list: the second monitor is
// recorded, not the first.
TEST(RecorderTool, RecordsTheDisplayItIsGiven) {
    require_headless_session();
    ASSERT_TRUE(testing_x11::split_screen(true));
    struct Reset {
        ~Reset() { testing_x11::reset_monitors(); }
    } reset;
    auto displays = platform::capture::displays();
    ASSERT_TRUE(displays && displays->size() == 2);
    const auto right = displays->at(1);
    ASSERT_EQ(right.x, 1920);
    auto window = testing_desktop::MovingWindow::open("mivor on the right", 1920, 0, 320, 240);
    ASSERT_TRUE(window) << window.error();
    testing_media::TempDir dir;
    ASSERT_TRUE(start_with_stream_failure_handler(dir / "data", VideoScope{VideoScope::Fullscreen{right.id}}, {}));
    std::this_thread::sleep_for(2s);
    auto info = stop();
    ASSERT_TRUE(info) << info.error();
    auto probe = testing_media::ffprobe(info->path, true);
    ASSERT_TRUE(probe) << probe.error();
    const auto video = probe->of_type("video");
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].width, 1920);
    EXPECT_EQ(video[0].height, 1080);
    // The moving picture is on the right monitor: a still left one would give a frame a second.
    EXPECT_GT(probe->packets_of(0).size(), 15u);
}

}  // namespace
