// Rolling segments and the audio-only recorder on the real capture stream, with tones played
// into the headless session's microphone and speaker.
#include <gtest/gtest.h>

#include <thread>

#include "audio_only/macos/recorder.h"
#include "base/process.h"
#include "support/desktop_fixtures.h"
#include "support/headless_audio.h"
#include "support/movie_checks.h"
#include "support/recorder_fixtures.h"
#include "support/temp_dir.h"
#include "video/macos/rolling_segments.h"
#include "video/macos/start.h"
#include "video/macos/stop.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ao = audio_only::macos;

using testing_recorder::play_tone;
using testing_recorder::require_headless_session;

TEST(RollingSegments, EachSegmentIsAPlayableMovieAndTheyAddUpToTheRecording) {
    require_headless_session();
    auto window = testing_desktop::MovingWindow::open("mivor segments", 0, 0, 320, 240);
    ASSERT_TRUE(window) << window.error();
    testing_media::TempDir dir;
    auto tone = play_tone("mic", 8, 440);
    std::this_thread::sleep_for(300ms);
    const video::RecordingAudioOptions options{.microphone = true, .computer = true, .segment_only = true};
    ASSERT_TRUE(video::macos::start_with_stream_failure_handler(
        dir.path(), video::VideoScope{video::VideoScope::Region{0, 0, 320, 240}}, options, nullptr));

    std::vector<video::macos::VideoSegmentInfo> segments;
    for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_for(1500ms);
        auto drained = video::macos::drain_recording_segments(1000);
        ASSERT_TRUE(drained) << drained.error();
        ASSERT_EQ(drained->size(), 1u) << "drain " << i;
        segments.push_back(drained->front());
    }
    std::this_thread::sleep_for(1s);
    auto info = video::macos::stop();
    ASSERT_TRUE(info) << info.error();
    ASSERT_EQ(info->segments.size(), 1u) << "the stop answers the last segment";
    segments.push_back(info->segments.front());

    double total = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        const auto& s = segments[i];
        EXPECT_EQ(s.index, i);
        if (i > 0) {
            EXPECT_EQ(s.start_ms, segments[i - 1].end_ms) << "segments meet without a gap";
        }
        auto probe = testing_media::ffprobe(s.path, true);
        ASSERT_TRUE(probe) << s.path << ": " << probe.error();
        ASSERT_EQ(probe->of_type("video").size(), 1u);
        EXPECT_EQ(probe->of_type("video")[0].codec_name, "h264");
        ASSERT_EQ(probe->of_type("audio").size(), 2u) << "computer audio and microphone";
        EXPECT_EQ(probe->of_type("audio")[0].codec_name, "aac");
        EXPECT_EQ(s.size_bytes, fs::file_size(s.path));
        total += probe->duration;
    }
    const double recorded = double(segments.back().end_ms) / 1000.0;
    // Each movie begins at its first sample after the attach, so a busy machine loses a little
    // at every join.
    EXPECT_NEAR(total, recorded, 1.0) << "the segments' durations add up to the recording";
}

TEST(AudioOnlyRecording, RecordsTheToneAsAudioAlone) {
    require_headless_session();
    testing_media::TempDir dir;
    ao::Environment env = ao::environment();  // the real parts test_main.cpp binds
    env.app_data_dir = [&]() -> base::Result<fs::path> { return dir.path(); };
    // The bound extraction, after a look at what the session wrote.
    std::optional<testing_media::Probe> movie_probe;
    env.extract_audio = [&, extract = env.extract_audio](const fs::path& movie) -> base::Result<fs::path> {
        auto probe = testing_media::ffprobe(movie);
        if (!probe) return std::unexpected(probe.error());
        movie_probe = *probe;
        return extract(movie);
    };
    ao::ScopedEnvironment scoped(env);

    auto tone = play_tone("mic", 10, 440);
    std::this_thread::sleep_for(800ms);
    ASSERT_TRUE(ao::start({.microphone = true, .computer = true}, nullptr));
    std::this_thread::sleep_for(3s);
    auto info = ao::stop();
    ASSERT_TRUE(info) << info.error();

    ASSERT_TRUE(movie_probe);
    EXPECT_TRUE(movie_probe->of_type("video").empty()) << "the session writes audio alone";
    EXPECT_EQ(movie_probe->of_type("audio").size(), 2u);
    EXPECT_TRUE(info->path.ends_with(".audio.m4a"));
    EXPECT_FALSE(fs::exists(fs::path(info->path).replace_extension().replace_extension("mov")));
    EXPECT_EQ(info->size_bytes, fs::file_size(info->path));
    EXPECT_GE(info->duration_ms, 3000u);
    EXPECT_FALSE(info->truncated_by_device_loss);
    EXPECT_TRUE(testing_recorder::read_text(dir / ao::kStateFileName).starts_with("{\"path\":\"" + info->path + "\""));
    auto samples = testing_media::decode_audio(info->path);
    ASSERT_TRUE(samples) << samples.error();
    EXPECT_GT(testing_media::tone_level(*samples, 440), 0.05);
}

}  // namespace
