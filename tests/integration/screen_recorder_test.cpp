// Screen recordings end to end on the headless session, with both back-ends: a region over a
// moving picture with a tone on the virtual microphone (and one on the speaker for the capture
// stream), the breadcrumb while it runs, and the movie and VideoStopInfo after the stop.
#include <gtest/gtest.h>

#include <thread>

#include "commands/recording.h"
#include "commands/recording_emitter.h"
#include "platform/capture/shareable_content.h"
#include "support/desktop_fixtures.h"
#include "support/headless_audio.h"
#include "support/headless_display.h"
#include "support/movie_checks.h"
#include "support/recorder_fixtures.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "video/macos/control.h"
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

using testing_recorder::play_tone;
using testing_recorder::require_headless_session;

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

    testing_media::TempDir dir_;
    std::optional<testing_desktop::MovingWindow> window_;
};

TEST_P(ScreenRecording, RegionWithToneEndToEnd) {
    const bool stream = GetParam();
    auto mic_tone = play_tone("mic", 6, 440);
    auto speaker_tone = stream ? play_tone("speaker", 6, 660) : std::nullopt;
    std::this_thread::sleep_for(300ms);

    const RecordingAudioOptions options{.microphone = true, .computer = stream};
    ASSERT_TRUE(start_with_stream_failure_handler(data(), VideoScope{VideoScope::Region{0, 0, 640, 480}}, options));
    auto during = read_recording_state(data());
    ASSERT_TRUE(during) << during.error();
    EXPECT_EQ(during->backend, stream ? "screencapturekit" : "screencapture");
    EXPECT_EQ(during->pid.has_value(), !stream);
    EXPECT_TRUE(during->with_audio);
    std::this_thread::sleep_for(3s);

    auto info = stop();
    ASSERT_TRUE(info) << info.error();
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
    // 3 s, less what the recorder took to start on a busy machine.
    EXPECT_GT(video[0].duration, 1.5);
    EXPECT_LT(video[0].duration, 3.7);
    ASSERT_EQ(probe->of_type("audio").size(), 1u);
    auto samples = testing_media::decode_audio(info->path);
    ASSERT_TRUE(samples) << samples.error();
    EXPECT_GT(testing_media::tone_level(*samples, 440), 0.05) << "the microphone";
    if (stream) {
        EXPECT_GT(testing_media::tone_level(*samples, 660), 0.05) << "the computer's audio";
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ScreenRecording, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CaptureStream" : "RecorderTool"; });

TEST(RecorderTool, PausedTimeIsCutOut) {
    require_headless_session();
    auto window = testing_desktop::MovingWindow::open("mivor paused", 0, 0, 320, 240);
    ASSERT_TRUE(window) << window.error();
    testing_media::TempDir dir;
    auto tone = play_tone("mic", 7, 440);
    ASSERT_TRUE(start_with_stream_failure_handler(dir / "data", VideoScope{VideoScope::Region{0, 0, 320, 240}},
                                                  {.microphone = true}));
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(video::macos::pause());
    std::this_thread::sleep_for(4s);
    ASSERT_TRUE(resume());
    std::this_thread::sleep_for(1500ms);
    auto info = stop();
    ASSERT_TRUE(info) << info.error();
    auto probe = testing_media::ffprobe(info->path);
    ASSERT_TRUE(probe) << probe.error();
    ASSERT_EQ(probe->of_type("video").size(), 1u);
    ASSERT_EQ(probe->of_type("audio").size(), 1u);
    // 7 s of recording, 4 s of it paused: 3 s, less what the recorder took to start on a busy
    // machine (and a little more when a signal arrives late); a frozen stretch would make it 7.
    for (const auto* type : {"video", "audio"}) {
        EXPECT_GT(probe->of_type(type)[0].duration, 1.8) << type;
        EXPECT_LT(probe->of_type(type)[0].duration, 5.0) << type;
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
    EXPECT_EQ(error_of(start_with_stream_failure_handler(dir / "data", VideoScope{VideoScope::Window{0x7ffffff}}, {})),
              "screencapture: cannot record: window 134217727 not found. Usually this means Screen Recording "
              "permission isn't granted (or was revoked after an update). Open System Settings → Privacy & Security "
              "→ Screen Recording, make sure Mivor is enabled, and restart Mivor.");
    EXPECT_FALSE(is_recording());
    EXPECT_FALSE(fs::exists(dir / "data" / "recording-state.json"));
}

TEST(CaptureStreamRecording, WindowThatClosesStopsTheFrontEndsRecording) {
    require_headless_session();
    auto window = testing_desktop::MovingWindow::open("mivor closing window", 50, 50, 320, 240);
    ASSERT_TRUE(window) << window.error();
    testing_media::TempDir dir;
    testing_support::ScopedEnv xdg("XDG_DATA_HOME", dir.path().string());
    auto app = std::make_shared<commands::RecordingEmitter>();
    ASSERT_TRUE(commands::start_video_recording(app, VideoScope{VideoScope::Window{window->id()}}, false,
                                                RecordingAudioOptions{.computer = true}));
    std::this_thread::sleep_for(1s);
    window->close();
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
    EXPECT_NEAR(probe->of_type("video")[0].duration, 1.0, 0.5);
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
