// Screen recordings end to end on the headless session, with both back-ends: a region over a
// moving picture with a tone on the virtual microphone (and one on the speaker for the capture
// stream), the breadcrumb while it runs, and the movie and VideoStopInfo after the stop.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "base/files.h"
#include "commands/recording.h"
#include "commands/recording_emitter.h"
#include "platform/audio/source_reader.h"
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
#include "video/keyframes/keyframes.h"
#include "video/macos/control.h"
#include "video/macos/environment.h"
#include "video/macos/persisted_state.h"
#include "video/macos/start.h"
#include "video/macos/stop.h"
#include "video/segment_macos/readable_duration.h"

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
    // to start their players, and the recorder's start may take seconds too. Each player keeps a
    // fifth of a second of its tone in the server: with less, a player starved by a loaded machine
    // runs dry again and again, and the tone it leaves no longer reads as one.
    auto mic_tone = play_heard_tone("mic", 15, 440, 200);
    auto speaker_tone = stream ? play_heard_tone("speaker", 15, 660, 200) : std::nullopt;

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
// no new picture after that change. Judged on the capture's own clock, where the movie's times
// lie: its first picture was taken between the start's call and its answer, the change after it
// was made, and its end is the moment the stop was asked, so a busy machine that takes its time to
// grab the change or to answer the start cannot move the bounds.
TEST_P(ScreenRecording, AStillScreenIsHeldUntilTheStop) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    auto window = testing_x11::SolidWindow::show(1000, 500, 320, 240, 0xE0E0E0);
    ASSERT_TRUE(window) << window.error();
    const RecordingAudioOptions options{.computer = GetParam()};  // computer audio: the capture stream
    const auto starting = Clock::now();
    ASSERT_TRUE(start_with_stream_failure_handler(data(), VideoScope{VideoScope::Region{1000, 500, 640, 480}}, options));
    const auto started = Clock::now();
    std::this_thread::sleep_for(1500ms);
    const auto changed = Clock::now();
    window->hide();  // the last change of the region
    std::this_thread::sleep_for(3500ms);
    const auto stopping = Clock::now();
    auto info = stop();
    ASSERT_TRUE(info) << info.error();
    const auto stopped = Clock::now();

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
    const double length = video[0].duration;
    const double held = length - packets[size_t(gone - frames->begin())].pts;
    // The movie ends where the stop was asked: not before, though its last new picture is
    // seconds older, and not past the stop's answer.
    EXPECT_GE(length, seconds(stopping - started) - 0.02) << "the movie ends before the stop";
    EXPECT_LE(length, seconds(stopped - starting) + 0.02) << "the movie runs past the stop";
    // From the change on it holds the still picture to that end; a change is grabbed after it is
    // made, so the time from it to the stop bounds what the movie shows after it.
    EXPECT_LE(held, seconds(stopping - changed) + 0.05);
    EXPECT_GT(held, 1.5) << "the still picture after the change is held, not dropped";
    // A still picture is repeated about once a second, not at the frame rate.
    EXPECT_LT(packets.size(), 16u);
}

// Moving content that turns still, three times over: key frames stay at most 2 s apart (a crash
// loses at most one fragment) though the capture sends no picture for a second after the motion
// ends, and the movie answers a key frame at every time asked for, the picture on screen then,
// where a still stretch holds a picture only every second or so.
TEST_P(ScreenRecording, KeyFramesStayWithinTwoSecondsAndEveryTimeShowsItsPicture) {
    const RecordingAudioOptions options{.computer = GetParam()};  // computer audio: the capture stream
    ASSERT_TRUE(start_with_stream_failure_handler(data(), VideoScope{VideoScope::Region{0, 0, 640, 480}}, options));
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(2300ms);  // the moving window shows
        auto cover = testing_x11::SolidWindow::show(0, 0, 640, 480, 0x3060C0);
        ASSERT_TRUE(cover) << cover.error();
        std::this_thread::sleep_for(2600ms);  // still
    }
    auto info = stop();
    ASSERT_TRUE(info) << info.error();

    auto probe = testing_media::ffprobe(info->path, true);
    ASSERT_TRUE(probe) << probe.error();
    ASSERT_EQ(probe->of_type("video").size(), 1u);
    const double length = probe->of_type("video")[0].end();
    std::vector<double> keys;
    for (const auto& packet : probe->packets_of(0))
        if (packet.key) keys.push_back(packet.pts);
    ASSERT_FALSE(keys.empty());
    keys.push_back(length);
    std::string apart;
    for (size_t i = 1; i < keys.size(); ++i)
        if (keys[i] - keys[i - 1] > 2.0 + 1e-3) apart += " " + std::to_string(keys[i - 1]) + "→" + std::to_string(keys[i]);
    EXPECT_EQ(apart, "") << "key frames further apart than 2 s in a movie of " << length << " s";

    std::vector<double> times;
    for (double t = 0.25; t < length - 0.1; t += 0.25) times.push_back(t);
    // Asked a call's worth at a time: how long the movie runs depends on how busy the machine was.
    std::vector<video::keyframes::KeyframeOut> frames;
    for (size_t from = 0; from < times.size(); from += video::keyframes::kMaxTimes) {
        const auto end = times.begin() + std::ptrdiff_t(std::min(times.size(), from + video::keyframes::kMaxTimes));
        auto batch = video::keyframes::extract_at_times(info->path, {times.begin() + std::ptrdiff_t(from), end});
        ASSERT_TRUE(batch) << batch.error();
        for (auto& frame : *batch) frame.index += uint32_t(from);
        frames.insert(frames.end(), batch->begin(), batch->end());
    }
    std::string missing;
    for (size_t i = 0, j = 0; i < times.size(); ++i) {
        if (j < frames.size() && frames[j].index == i) {
            const double shown = frames[j++].t_seconds;
            EXPECT_LE(shown, times[i] + 1e-6) << "a picture from after the time asked for";
            EXPECT_GT(shown, times[i] - 1.5) << "not the picture on screen at " << times[i];
        } else {
            missing += " " + std::to_string(times[i]);
        }
    }
    EXPECT_EQ(missing, "") << "times without a key frame in a movie of " << length << " s";
}

// A CPU burner (stress-ng) on the last `processors` processors this thread may use, with this
// thread (and the threads it starts from here on) moved onto them; both undone when it goes.
// `start` answers what failed, or nothing once it runs.
class BurnerBeside {
public:
    BurnerBeside() = default;
    BurnerBeside(const BurnerBeside&) = delete;
    BurnerBeside& operator=(const BurnerBeside&) = delete;
    ~BurnerBeside() {
        if (burner_) burner_->kill_and_reap();
        if (pinned_) sched_setaffinity(0, sizeof allowed_, &allowed_);
    }

    std::optional<std::string> start(size_t processors, int workers) {
        if (sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) return "sched_getaffinity failed";
        std::vector<int> cpus;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed_)) cpus.push_back(cpu);
        if (cpus.size() <= processors) return "needs more than " + std::to_string(processors) + " processors";
        cpu_set_t loaded;
        CPU_ZERO(&loaded);
        std::string taskset;
        for (size_t i = cpus.size() - processors; i < cpus.size(); ++i) {
            CPU_SET(cpus[i], &loaded);
            taskset += (taskset.empty() ? "" : ",") + std::to_string(cpus[i]);
        }
        auto burner = base::Child::spawn({.program = "stress-ng", .args = {"--cpu", std::to_string(workers), "--taskset",
                                                                          taskset, "--timeout", "60s", "--quiet"}},
                                         {});
        if (!burner) return burner.error();
        burner_.emplace(std::move(*burner));
        if (sched_setaffinity(0, sizeof loaded, &loaded) != 0) return "sched_setaffinity failed";
        pinned_ = true;
        return std::nullopt;
    }

private:
    cpu_set_t allowed_{};
    bool pinned_ = false;
    std::optional<base::Child> burner_;
};

// The capture stream's start answers once the movie has its first picture: a window repainted
// the moment the start answers is in the movie as it was before, then as it is after. The
// recording's threads share a processor with a CPU burner, so that its first picture is slow.
TEST(CaptureStreamRecording, TheStartAnswersOnceTheMovieHasItsFirstPicture) {
    require_headless_session();
    struct StopLeftover {
        ~StopLeftover() {
            if (is_recording()) (void)stop();
        }
    } leftover;
    auto window = testing_x11::SolidWindow::show(100, 100, 320, 240, 0x2040C0);
    ASSERT_TRUE(window) << window.error();
    BurnerBeside burner;
    if (const auto failed = burner.start(1, 3)) GTEST_SKIP() << *failed;

    testing_media::TempDir dir;
    ASSERT_TRUE(start_with_stream_failure_handler(dir / "data", VideoScope{VideoScope::Region{100, 100, 320, 240}},
                                                  {.computer = true}));
    window->paint(0xC04020);
    std::this_thread::sleep_for(1500ms);
    auto info = stop();
    ASSERT_TRUE(info) << info.error();
    auto frames = testing_media::decode_frames(info->path, 156, 116, 8, 8);
    ASSERT_TRUE(frames) << frames.error();
    ASSERT_FALSE(frames->empty());
    // Red 0x20 before, 0xC0 after.
    EXPECT_LT(frames->front().at(4, 4) >> 16 & 0xFF, 0x70u) << "the first picture is the one from before the answer";
    EXPECT_GT(frames->back().at(4, 4) >> 16 & 0xFF, 0x90u) << "the repaint is in the movie";
}

// A disk that fills while the recording runs (here a file size limit on whichever process writes
// the movie) ends the recording by itself, as a failed capture does: the front end is told why at
// once through the event that makes it stop, and the stop keeps what was written as a playable
// movie and says in its defect that it was not written in full. Before, the recording ran on to
// the user's stop, which answered as if nothing had happened.
TEST_P(ScreenRecording, AFullDiskEndsTheRecordingAndTheStopSaysSo) {
    testing_support::ScopedEnv xdg("XDG_DATA_HOME", dir_.path().string());
    auto app = std::make_shared<commands::RecordingEmitter>();
    const RecordingAudioOptions options{.computer = GetParam()};  // computer audio: the capture stream
    constexpr uint64_t kLimit = 384 * 1024;  // about three seconds
    base::Result<VideoStopInfo> info;
    double told_after = 0;
    {
        testing_support::ScopedFileSizeLimit limit(kLimit);
        const auto starting = std::chrono::steady_clock::now();
        auto started = commands::start_video_recording(app, VideoScope{VideoScope::Region{0, 0, 640, 480}}, false, options);
        ASSERT_TRUE(started) << started.error();
        for (auto waited = 0ms; waited < 30s && app->events().empty(); waited += 10ms) std::this_thread::sleep_for(10ms);
        told_after = seconds_between(starting, std::chrono::steady_clock::now());
        info = commands::stop_video_recording();
    }
    const std::vector<commands::RecordingEmitter::Event> told{
        {"mivor:recorder:stop-clicked", base::json::Object{{"nativeFailure", "could not write the movie: File too large"}}}};
    EXPECT_EQ(app->events(), told);
    ASSERT_TRUE(info) << info.error();
    ASSERT_TRUE(info->video_defect) << info->size_bytes << " bytes written";
    EXPECT_TRUE(info->video_defect->starts_with("The recording could not be written in full: ")) << *info->video_defect;
    EXPECT_NE(info->video_defect->find("File too large"), std::string::npos) << *info->video_defect;
    EXPECT_LE(info->size_bytes, kLimit);
    const auto kept = video::segment_macos::readable_duration_seconds(info->path);
    ASSERT_TRUE(kept) << "what was written plays";
    EXPECT_GT(*kept, 1.0);
    // The fragment that did not fit is kept as far as its samples were written whole; the file
    // holds everything its index lists.
    EXPECT_EQ(testing_media::box_past_the_end(info->path), "");
    // Told about as soon as the disk was full: the movie holds all but its open fragment (at
    // most 2 s) of the time before, and the start itself took a moment.
    EXPECT_LT(told_after, *kept + 4.0) << "kept " << *kept << " s";
}

// A recording paused and then stopped at once, as a user stops from the paused controls: the
// recorder tool is continued and interrupted in one go, and whichever signal it takes first and
// however late, its movie holds what ran before the pause and nothing of the pause. The capture
// stream refuses the pause and records on. Many runs over moving content and over a still part
// of the screen (which sends a sample only now and then, so the samples cannot tell when the
// pause began), the later half beside a CPU burner on the one processor the recording runs on.
// Each movie is judged against the moments seen here, so a slow machine that stretches them
// passes, while a kept pause adds its whole length and a pause begun too early loses recording.
TEST_P(ScreenRecording, APausedRecordingStoppedAtOnceKeepsItsLength) {
    const bool stream = GetParam();
    using Clock = std::chrono::steady_clock;
    constexpr int kRuns = 12;
    constexpr double kLost = 0.1;   // the movie's last frame rounded, the pause's start at the last beat
    constexpr double kAdded = 0.3;  // a frame's length past the stop
    std::optional<BurnerBeside> burner;
    std::string wrong;
    for (int run = 0; run < kRuns; ++run) {
        const bool still = run % 2 == 1;
        SCOPED_TRACE("run " + std::to_string(run) + (still ? " still" : " moving"));
        if (run == kRuns / 2) {
            burner.emplace();
            if (const auto failed = burner->start(1, 6)) GTEST_SKIP() << *failed;
        }
        const fs::path data = dir_ / ("data-" + std::to_string(run));
        const VideoScope::Region region = still ? VideoScope::Region{800, 600, 320, 240} : VideoScope::Region{0, 0, 640, 480};
        const auto starting = Clock::now();
        ASSERT_TRUE(start_with_stream_failure_handler(data, VideoScope{region}, {.computer = stream}));
        const auto started = Clock::now();  // the movie has its first picture
        std::this_thread::sleep_for(1s);
        const auto pausing = Clock::now();
        const auto paused_answer = video::macos::pause();
        const auto paused = Clock::now();
        if (stream)
            EXPECT_EQ(error_of(paused_answer), "Pause is not supported yet for computer-audio recordings.");
        else
            ASSERT_TRUE(paused_answer) << paused_answer.error();
        std::this_thread::sleep_for(2500ms);  // longer than a slow start: a kept pause shows
        const auto stopping = Clock::now();
        auto info = stop();
        const auto stopped = Clock::now();
        ASSERT_TRUE(info) << info.error();
        auto probe = testing_media::ffprobe(info->path);
        ASSERT_TRUE(probe) << probe.error();
        ASSERT_EQ(probe->of_type("video").size(), 1u);
        const double seconds = probe->of_type("video")[0].duration;
        const double at_least = stream ? seconds_between(started, stopping) : seconds_between(started, pausing);
        const double at_most = stream ? seconds_between(starting, stopped)
                                      : seconds_between(starting, paused) + seconds_between(stopping, stopped);
        if (seconds < at_least - kLost || seconds > at_most + kAdded)
            wrong += " run " + std::to_string(run) + ": " + std::to_string(seconds) + " s, not " +
                     std::to_string(at_least) + " to " + std::to_string(at_most) + ";";
    }
    EXPECT_EQ(wrong, "") << "movies whose length is not the time recorded";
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
        EXPECT_EQ(error_of(stop()), "The recording stopped before a movie was written: output file missing "
                                    "(screencapture child exited with exit status: 1; " + reason + ")");
    } else {
        EXPECT_EQ(started.error(), reason + ". The window is no longer open: choose another one.");
        EXPECT_FALSE(fs::exists(dir / "data" / "recording-state.json"));
    }
    EXPECT_FALSE(is_recording());
}

// The longest stretch, in samples, where a steady tone is missing between its first and last
// appearance: 128-sample windows whose peak stays under a third of the tone's usual one.
size_t longest_hole(const std::vector<float>& samples) {
    constexpr size_t kWindow = 128;
    std::vector<float> peaks;
    for (size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
        float peak = 0;
        for (size_t i = at; i < at + kWindow; ++i) peak = std::max(peak, std::abs(samples[i]));
        peaks.push_back(peak);
    }
    if (peaks.empty()) return 0;
    auto sorted = peaks;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const float level = sorted[sorted.size() / 2];
    const auto heard = [&](float peak) { return peak > level / 2; };
    const auto first = std::find_if(peaks.begin(), peaks.end(), heard);
    const auto last = std::find_if(peaks.rbegin(), peaks.rend(), heard).base();
    size_t longest = 0, run = 0;
    for (auto it = first; it < last; ++it) {
        run = *it < level / 3 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest * kWindow;
}

// What a source gives a reader on its own thread, started before the calling thread is moved
// next to a burner: the sound as the server delivered it, holes included.
class ReferenceListener {
public:
    explicit ReferenceListener(const std::string& source)
        : reader_(platform::audio::SourceReader::open(source, {.rate = 48'000, .channels = 1})) {
        if (reader_) thread_ = std::thread([this] { listen(); });
    }
    ReferenceListener(const ReferenceListener&) = delete;
    ReferenceListener& operator=(const ReferenceListener&) = delete;
    ~ReferenceListener() { (void)finish(); }

    // Everything heard until now, or what failed.
    base::Result<std::vector<float>> finish() {
        if (!reader_) return std::unexpected(reader_.error());
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (failure_) return std::unexpected(*failure_);
        return heard_;
    }

private:
    void listen() {
        while (!stop_) {
            auto samples = reader_->read(0.05);
            if (!samples) {
                failure_ = samples.error();
                return;
            }
            heard_.insert(heard_.end(), samples->begin(), samples->end());
        }
    }

    base::Result<platform::audio::SourceReader> reader_;
    std::atomic<bool> stop_ = false;
    std::optional<std::string> failure_;
    std::vector<float> heard_;
    std::thread thread_;
};

// Records the computer's audio for 8 s while `disturb` runs (it returns within them), with a
// tone playing all along and `reference` listening to the same source: the recording's sound is
// whole, late sound is still sound, kept in line, and no hole longer than one audio packet (1024
// samples) opens in the tone beyond what the server itself delivered. A machine busy elsewhere can
// make the server or the player drop sound; the listener hears such holes too, so only the
// recording's own count against it. The server gives each of its streams holes of its own, though:
// after a stall of 0.3 s the recording's stream got 900 to 4500 samples of silence where the
// listener's got 2500 to 21500 in the same runs (the movie held exactly the silence its stream was
// handed). So holes up to a tenth of a second are the server's whatever the listener heard, and
// the writer's log tells holes of the recording's own: stamps moved by the server's lag.
void expect_tone_recorded_whole(ReferenceListener& reference, const std::function<void()>& disturb) {
    struct StopLeftover {
        ~StopLeftover() {
            if (is_recording()) (void)stop();
        }
    } leftover;
    testing_media::TempDir dir;
    // The program's log while it records, given back to standard error once read.
    struct LogDuringRecording {
        std::optional<std::string> text;
        LogDuringRecording() { testing::internal::CaptureStderr(); }
        ~LogDuringRecording() { (void)read(); }
        const std::string& read() {
            if (!text) {
                text = testing::internal::GetCapturedStderr();
                std::fputs(text->c_str(), stderr);
            }
            return *text;
        }
    } log;
    ASSERT_TRUE(start_with_stream_failure_handler(dir / "data", VideoScope{VideoScope::Region{0, 0, 640, 480}},
                                                  {.computer = true}));
    const auto started = std::chrono::steady_clock::now();
    disturb();
    std::this_thread::sleep_until(started + 8s);
    auto info = stop();
    EXPECT_FALSE(log.read().contains("[audio] the sound's stamps jumped"))
        << "the writer filled a jump in the sound's stamps with silence";
    // The listener stops with the recording: on a busy machine what follows can outlast the tone,
    // and the silence after it would drown the tone the listener heard.
    const auto delivered = reference.finish();
    ASSERT_TRUE(info) << info.error();
    auto samples = testing_media::decode_audio(info->path);
    ASSERT_TRUE(samples) << samples.error();
    EXPECT_GT(testing_media::tone_level(*samples, 660), 0.05);
    EXPECT_GT(samples->size(), size_t(48000 * 6)) << "the recording holds most of its 8 s of sound";
    ASSERT_TRUE(delivered) << delivered.error();
    ASSERT_GT(testing_media::tone_level(*delivered, 660), 0.05) << "the listener never heard the tone";
    const size_t server_hole = longest_hole(*delivered);
    EXPECT_LE(longest_hole(*samples), std::max<size_t>(server_hole, 4800) + 1024u)
        << "a hole in the computer's audio; the server's own longest was " << server_hole << " samples";
}

// What the recordings above record: the region of a window, and the tone playing into the
// speaker all along, with a listener on its monitor. Half a second of the tone is buffered in the
// server: the player keeps up however busy the machine is (with the usual 20 ms, a busy machine
// leaves holes in the tone itself).
struct ToneToRecord {
    base::Result<testing_desktop::MovingWindow> window =
        testing_desktop::MovingWindow::open("mivor tone", 0, 0, 640, 480);
    std::optional<base::Child> tone = play_heard_tone("speaker", 30, 660, 500);
    ReferenceListener reference{"mivor_speaker.monitor"};

    // What failed to start, or nothing.
    std::optional<std::string> failure() const {
        if (!window) return window.error();
        if (!tone) return "the tone did not play";
        return std::nullopt;
    }
};

// The recording's process shares its processors with a CPU burner (a load of about four on each).
TEST(CaptureStreamRecording, ComputerAudioStaysWholeUnderLoad) {
    require_headless_session();
    ToneToRecord playing;
    ASSERT_FALSE(playing.failure()) << *playing.failure();
    // This thread, and the recording's threads it starts, on two processors with the burner's
    // six workers; the tone's player, started before, keeps the others.
    BurnerBeside burner;
    if (const auto failed = burner.start(2, 6)) GTEST_SKIP() << *failed;
    expect_tone_recorded_whole(playing.reference, [] {});
}

// The session's own PipeWire daemon, found by its runtime folder; none when there is none.
std::optional<pid_t> session_pipewire() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return std::nullopt;
    const std::string own = std::string("XDG_RUNTIME_DIR=") + runtime;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (base::read_file(entry.path() / "comm").value_or("") != "pipewire\n") continue;
        std::string environment = base::read_file(entry.path() / "environ").value_or("");
        std::replace(environment.begin(), environment.end(), '\0', '\n');
        if (("\n" + environment).find("\n" + own + "\n") != std::string::npos) return pid_t(std::stoi(name));
    }
    return std::nullopt;
}

// A sound server that stalls (as a busy machine stalls it) does not make up the lost time: every
// sample still arrives, but later than the clock says. Three stalls of 0.3 s put it 0.9 s behind,
// which moved the recording's stamps and left holes of 0.1 to 0.5 s in sound delivered whole.
// Three of 0.2 s do the same, and leave the server well short of the second behind past which the
// capture does move the stamps on purpose: 0.9 s and a busy machine's own drift once crossed it.
TEST(CaptureStreamRecording, ComputerAudioStaysWholeWhenTheSoundServerStalls) {
    require_headless_session();
    const auto server = session_pipewire();
    ASSERT_TRUE(server) << "no PipeWire daemon of this session";
    ToneToRecord playing;
    ASSERT_FALSE(playing.failure()) << *playing.failure();
    expect_tone_recorded_whole(playing.reference, [&] {
        for (int stall = 0; stall < 3; ++stall) {
            std::this_thread::sleep_for(1s);
            ASSERT_EQ(::kill(*server, SIGSTOP), 0);
            std::this_thread::sleep_for(200ms);
            ASSERT_EQ(::kill(*server, SIGCONT), 0);
        }
    });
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
    const std::string failure = "the recorded window was closed";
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
        EXPECT_TRUE(error.starts_with("The recording stopped before a movie was written: output file missing "
                                      "(screencapture child exited with exit status: 1; " + reason))
            << error;
        EXPECT_TRUE(fs::exists(dir / "data" / "recording-state.json")) << "kept for recovery";
    } else {
        EXPECT_TRUE(started.error().starts_with(reason)) << started.error();
        EXPECT_TRUE(started.error().ends_with("or record without the microphone.")) << started.error();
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
