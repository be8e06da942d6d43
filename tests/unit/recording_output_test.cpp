// The recording output on a scripted stream: what it writes is a real movie, read back by ffprobe.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "platform/capture/recording_output.h"
#include "support/file_size_limit.h"
#include "support/freezable_disk.h"
#include "support/movie_checks.h"
#include "support/synthetic_media.h"
#include "support/temp_dir.h"

namespace {

namespace cap = platform::capture;
using namespace std::chrono_literals;
using platform::media::MediaTime;

// Delivers on the test's thread to whatever outputs are attached.
class ScriptedStream final : public cap::CaptureStream {
public:
    base::Result<cap::OutputId> add_screen_output(cap::ScreenHandler handler) override {
        screen_[++last_] = std::move(handler);
        return last_;
    }
    base::Result<cap::OutputId> add_audio_output(cap::OutputType type, cap::AudioHandler handler) override {
        (type == cap::OutputType::Audio ? system_ : microphone_)[++last_] = std::move(handler);
        return last_;
    }
    void remove_output(cap::OutputId id) override {
        screen_.erase(id);
        system_.erase(id);
        microphone_.erase(id);
    }
    // Samples are stamped from here on.
    void stamp_from(MediaTime at) { now_ = at; }
    MediaTime stamped_until() const { return now_; }

    base::Status start_capture() override { return {}; }
    cap::StopStatus stop_capture() override { return {}; }
    cap::DroppedSamples dropped_samples() const override { return {}; }

    // `seconds` of 30 frames a second (moving pictures, or idle samples) and 48 kHz tones.
    void play(double seconds, bool moving) {
        const int frames = int(seconds * 30);
        for (int i = 0; i < frames; ++i) {
            const MediaTime pts = now_ + MediaTime(i * 1'000'000'000LL / 30);
            cap::ScreenSample sample{.status = cap::FrameStatus::Idle, .pts = pts};
            if (moving) {
                sample.image = testing_media::moving_frame(320, 240, uint32_t(i), pts);
                sample.status = cap::FrameStatus::Complete;
            }
            for (auto& [id, h] : screen_) h(sample);
            const auto buffer = testing_media::tone({}, uint64_t(i) * 1600, 1600, pts);
            for (auto& [id, h] : system_) h(buffer);
            for (auto& [id, h] : microphone_) h(buffer);
        }
        now_ += MediaTime(frames * 1'000'000'000LL / 30);
    }

    // `seconds` of a still screen as the capture stream reports one, an idle sample every 250 ms,
    // with sound going on; delivered in real time, as the writer's encoder works beside it.
    void stay_still(double seconds) {
        const auto began = std::chrono::steady_clock::now();
        const int samples = int(seconds * 4);
        for (int i = 1; i <= samples; ++i) {
            std::this_thread::sleep_until(began + i * 250ms);
            const MediaTime pts = now_ + MediaTime(i * 250ms);
            const cap::ScreenSample sample{.status = cap::FrameStatus::Idle, .pts = pts};
            for (auto& [id, h] : screen_) h(sample);
            const auto buffer = testing_media::tone({}, uint64_t(i) * 12000, 12000, pts - MediaTime(250ms));
            for (auto& [id, h] : system_) h(buffer);
            for (auto& [id, h] : microphone_) h(buffer);
        }
        now_ += MediaTime(samples * 250ms);
    }

private:
    cap::OutputId last_ = 0;
    std::map<cap::OutputId, cap::ScreenHandler> screen_;
    std::map<cap::OutputId, cap::AudioHandler> system_, microphone_;
    MediaTime now_ = 1000s;
};

void expect_playable(const std::filesystem::path& movie, double seconds) {
    auto probe = testing_media::ffprobe(movie, true);
    ASSERT_TRUE(probe) << probe.error();
    const auto video = probe->of_type("video");
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].codec_name, "h264");
    const auto audio = probe->of_type("audio");
    ASSERT_EQ(audio.size(), 2u) << "one track per captured audio";
    for (const auto& a : audio) EXPECT_EQ(a.codec_name, "aac");
    int video_index = -1;
    for (size_t i = 0; i < probe->streams.size(); ++i)
        if (probe->streams[i].codec_type == "video") video_index = int(i);
    const auto packets = probe->packets_of(video_index);
    ASSERT_FALSE(packets.empty());
    EXPECT_TRUE(packets.front().key) << "a movie starts with a key frame";
    EXPECT_NEAR(probe->duration, seconds, 0.3);
}

TEST(RecordingOutput, ConsecutiveOutputsEachWriteAPlayableMovieEvenOnAStillScreen) {
    testing_media::TempDir dir;
    ScriptedStream stream;
    auto first = cap::add_recording_output(stream, {.path = dir / "first.mov"});
    ASSERT_TRUE(first) << first.error();
    stream.play(1.0, true);
    stream.play(0.5, false);
    // Attached while the screen is still: only idle samples reach it.
    auto second = cap::add_recording_output(stream, {.path = dir / "second.mov"});
    ASSERT_TRUE(second) << second.error();
    ASSERT_TRUE((*first)->remove());
    stream.play(1.0, false);
    ASSERT_TRUE((*second)->remove());
    first->reset();
    second->reset();  // waits for the worker writing its trailer

    expect_playable(dir / "first.mov", 1.5);
    expect_playable(dir / "second.mov", 1.0);
}

// Moving content that turns still: the still picture is sent again as a key frame in time, so a
// crash never loses more than the key frames' spacing.
TEST(RecordingOutput, KeyFramesStayWithinTwoSecondsWhereMotionTurnsStill) {
    testing_media::TempDir dir;
    ScriptedStream stream;
    auto output = cap::add_recording_output(stream, {.path = dir / "still.mov"});
    ASSERT_TRUE(output) << output.error();
    stream.play(1.2, true);
    stream.stay_still(5.0);
    ASSERT_TRUE((*output)->remove());
    output->reset();

    auto probe = testing_media::ffprobe(dir / "still.mov", true);
    ASSERT_TRUE(probe) << probe.error();
    int video_index = -1;
    for (size_t i = 0; i < probe->streams.size(); ++i)
        if (probe->streams[i].codec_type == "video") video_index = int(i);
    std::vector<double> keys;
    for (const auto& packet : probe->packets_of(video_index))
        if (packet.key) keys.push_back(packet.pts);
    ASSERT_FALSE(keys.empty());
    keys.push_back(probe->of_type("video")[0].end());
    for (size_t i = 1; i < keys.size(); ++i)
        EXPECT_LE(keys[i] - keys[i - 1], 2.0 + 1e-3) << "key frames at " << keys[i - 1] << " and " << keys[i];
}

TEST(RecordingOutput, RemovedBeforeAnyPictureLeavesNoMovie) {
    testing_media::TempDir dir;
    ScriptedStream stream;
    auto output = cap::add_recording_output(stream, {.path = dir / "empty.mov"});
    ASSERT_TRUE(output) << output.error();
    ASSERT_TRUE((*output)->remove());
    output->reset();
    EXPECT_FALSE(std::filesystem::exists(dir / "empty.mov"));
}

// The capture stamps a sound buffer where its first sample was captured, on a count that may run
// ahead of the clock, so buffers delivered before the next output is attached can reach past the
// moment of its attach. Handed over where the next one begins, every sound sample is in one movie
// or the other, once: the next one's sound begins with the tone, not with silence for what only
// the first one was handed.
TEST(RecordingOutput, AHandoverAfterSoundStampedAheadOfTheClockLosesNothing) {
    testing_media::TempDir dir;
    ScriptedStream stream;
    stream.stamp_from(std::chrono::steady_clock::now().time_since_epoch());
    auto first = cap::add_recording_output(stream, {.path = dir / "first.mov", .from_attach = true});
    ASSERT_TRUE(first) << first.error();
    const auto began = (*first)->start_time();
    ASSERT_TRUE(began);
    // At once: stamped up to a second ahead of the clock, past the next attach however late a
    // loaded machine makes it.
    stream.play(1.0, true);
    auto second = cap::add_recording_output(stream, {.path = dir / "second.mov", .from_attach = true});
    ASSERT_TRUE(second) << second.error();
    const auto handover = (*second)->start_time();
    ASSERT_TRUE(handover);
    // Nothing more reaches the first one: its removal waits its moment for the rest in vain.
    ASSERT_TRUE((*first)->remove_at(*handover));
    stream.play(0.3, true);
    const MediaTime end = stream.stamped_until();
    ASSERT_TRUE((*second)->remove());
    first->reset();
    second->reset();

    const auto seconds = [](MediaTime t) { return std::chrono::duration<double>(t).count(); };
    const double sample = 1.0 / 48000;
    auto first_probe = testing_media::ffprobe(dir / "first.mov");
    auto second_probe = testing_media::ffprobe(dir / "second.mov");
    ASSERT_TRUE(first_probe && second_probe);
    EXPECT_NEAR(first_probe->of_type("audio")[0].duration, seconds(*handover - *began), sample);
    EXPECT_NEAR(second_probe->of_type("audio")[0].duration, seconds(end - *handover), sample);
    auto sound = testing_media::decode_audio(dir / "second.mov");
    ASSERT_TRUE(sound) << sound.error();
    ASSERT_GE(sound->size(), 480u);
    EXPECT_GT(testing_media::tone_level({sound->begin(), sound->begin() + 480}, 440), 0.1)
        << "the second movie begins with the sound the first one ended on";
}

// Plays `seconds` in steps of a tenth of a second, giving the writer's thread time to write.
void play_slowly(ScriptedStream& stream, double seconds, bool moving) {
    for (double played = 0; played < seconds; played += 0.1) {
        stream.play(0.1, moving);
        std::this_thread::sleep_for(20ms);
    }
}

// The writer stores a write failure on its own thread and is not ready from then on. The output
// must not take that for a busy writer and drop the rest in silence: the failure is the owner's,
// told once to its handler, or else answered by the removal.
TEST(RecordingOutput, AWriteFailureReachesTheOwnerOnce) {
    testing_media::TempDir dir;
    ScriptedStream stream;
    std::mutex mutex;
    std::vector<std::string> told;
    auto told_output = cap::add_recording_output(
        stream, {.path = dir / "audio.mov", .with_video = false, .fragmented = true, .on_failure = [&](const std::string& f) {
                     std::lock_guard lock(mutex);
                     told.push_back(f);
                 }});
    ASSERT_TRUE(told_output) << told_output.error();
    auto answering_output = cap::add_recording_output(stream, {.path = dir / "plain.mov"});
    ASSERT_TRUE(answering_output) << answering_output.error();
    base::Status told_removal, answered_removal;
    {
        testing_support::ScopedFileSizeLimit limit(48 * 1024);
        play_slowly(stream, 4.0, true);
        told_removal = (*told_output)->remove();
        answered_removal = (*answering_output)->remove();
        told_output->reset();
        answering_output->reset();
    }
    EXPECT_TRUE(told_removal) << "the handler has it: " << told_removal.error();
    EXPECT_EQ(told, (std::vector<std::string>{"write movie: File too large"}));
    ASSERT_FALSE(answered_removal.has_value());
    EXPECT_EQ(answered_removal.error(), "write movie: File too large");
}

// A disk that stops taking the movie (a stalled disk; frozen here, so each write waits in the
// kernel) holds the writer up while the capture goes on. The sound captured meanwhile waits for
// it, all of it: a picture the writer has no room for is replaced by the next, sound is not. A
// writer held up past what may wait fails the recording, told once, and the movie keeps the
// sound written up to there, without a hole.
TEST(RecordingOutput, SoundWaitsForAStalledDiskAndTooLongAStallEndsTheRecording) {
    testing_support::FreezableDisk disk;
    if (!disk.available()) GTEST_SKIP() << disk.why_not();
    struct Case {
        const char* name;
        double stalled;  // seconds of sound captured while the disk takes nothing
        bool fails;
    };
    const Case cases[] = {{"stalled for 10 s", 10, false}, {"stalled for 45 s", 45, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStream stream;
        std::mutex mutex;
        std::vector<std::string> told;
        const auto movie = disk.path() / (std::string(c.name) + ".mov");
        auto output = cap::add_recording_output(
            stream, {.path = movie, .with_video = false, .fragmented = true, .on_failure = [&](const std::string& f) {
                         std::lock_guard lock(mutex);
                         told.push_back(f);
                     }});
        ASSERT_TRUE(output) << output.error();
        stream.play(1.0, false);
        ASSERT_TRUE(disk.freeze());
        stream.play(c.stalled, false);
        disk.thaw();
        const base::Status removed = (*output)->remove();
        output->reset();  // waits for the movie's trailer
        EXPECT_TRUE(removed) << removed.error();
        if (c.fails) {
            EXPECT_EQ(told, (std::vector<std::string>{
                                "write movie: 30 s of sound are waiting to be written: the disk is not keeping up"}));
        } else {
            EXPECT_TRUE(told.empty()) << told.front();
        }

        auto probe = testing_media::ffprobe(movie);
        ASSERT_TRUE(probe) << probe.error();
        ASSERT_EQ(probe->of_type("audio").size(), 2u);
        const double kept = probe->of_type("audio")[0].duration;
        if (c.fails) {
            // What waited when the recording failed, and what the writer had taken before.
            EXPECT_GE(kept, 29.9);
            EXPECT_LT(kept, 1.0 + c.stalled);
        } else {
            EXPECT_NEAR(kept, 1.0 + c.stalled, 0.05) << "the sound captured during the stall is all there";
        }
        auto sound = testing_media::decode_audio(movie);
        ASSERT_TRUE(sound) << sound.error();
        constexpr size_t kTenth = 4800;
        for (size_t at = 0; at + kTenth <= sound->size(); at += kTenth)
            ASSERT_GT(testing_media::tone_level({sound->begin() + at, sound->begin() + at + kTenth}, 440), 0.1)
                << "a hole in the sound at " << double(at) / 48000 << " s of " << kept;
    }
}

}  // namespace
