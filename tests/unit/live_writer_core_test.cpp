// The live writer's rules (timing, repeats, drops, failures, finish) against
// a scripted movie writer: readiness and failures a real encoder cannot be
// made to show on demand.
#include <gtest/gtest.h>

#include <deque>

#include "support/recorder_fixtures.h"
#include "telemetry/recording_client.h"
#include "video/fragmented_writer_macos/live_writer.h"
#include "video/fragmented_writer_macos/output_size.h"

namespace {

using namespace std::chrono_literals;
namespace fw = video::fragmented_writer_macos;
namespace media = platform::media;
using fw::AudioSource;
using media::MediaTime;
using media::WriterStatus;
using testing_recorder::error_of;

// How the scripted writer's finish answers: Complete marks the writer Completed and calls the
// callback, Fail marks it Failed and calls the callback, and Never returns without calling it, so
// the live writer's wait for the callback has to run out.
enum class FinishMode { Complete, Fail, Never };

// What the scripted writer answers and what it was asked.
struct Script {
    // Each video_ready() call pops one answer off the front. A failed script answers false without
    // popping, so answers queued before a failure stay unused.
    std::deque<bool> video_ready;  // answered in turn; true once empty
    // One flag answers for both inputs; the scripted writer ignores the input index when asked
    // about readiness.
    bool audio_ready = true;
    // The next append fails with this, as when the writer's error appears between the readiness
    // check and the append.
    std::optional<std::string> fail_appends;
    // Read only when finish() is called. Until then the status stays as set below or by
    // fail_behind.
    FinishMode finish = FinishMode::Complete;
    WriterStatus status = WriterStatus::Writing;
    // This is what error_text() reports and what a failing append returns. fail_behind replaces
    // it, so a failure's text wins over this default.
    std::string error_text = "writer status AVAssetWriterStatus(1)";

    // These hold whatever start_session and end_session received. They stay empty if a call never
    // happened, which the failure tests check.
    std::optional<MediaTime> session_start, session_end;
    // The writer fails on its own thread, as the real one does: it stores the failure, is not
    // ready from then on, and every append answers the failure.
    void fail_behind(const std::string& text) {
        // Setting Failed is enough to make both readiness checks answer false and every append
        // fail, since each of them asks failed().
        status = WriterStatus::Failed;
        error_text = text;
    }
    bool failed() const { return status == WriterStatus::Failed; }

    // The time of every accepted video append, in order. Repeats of a still screen show up here
    // too, because note_still records nothing.
    std::vector<MediaTime> video;
    // Each written audio buffer as a pair of the writer's input index and its time, so tests can
    // tell which track the live writer chose.
    std::vector<std::pair<size_t, MediaTime>> audio;
    bool finish_called = false, cancelled = false, abandoned = false;
};

class ScriptedWriter final : public media::MovieWriter {
public:
    // The Script is shared with the fixture, so a test can change answers between calls and
    // inspect what was written after the live writer is done.
    explicit ScriptedWriter(std::shared_ptr<Script> s) : s_(std::move(s)) {}
    void start_session(MediaTime at) override { s_->session_start = at; }
    // This is const, yet it consumes an answer. That works because only the shared_ptr is const,
    // not the Script it points to.
    bool video_ready() const override {
        if (s_->failed()) return false;
        if (s_->video_ready.empty()) return true;
        const bool ready = s_->video_ready.front();
        s_->video_ready.pop_front();
        return ready;
    }
    base::Status append_video(const media::VideoFrame&, MediaTime pts) override {
        // An append fails if the writer has already failed or if a failure is queued. Either way,
        // fail() turns a queued failure into the stored one.
        if (s_->failed() || s_->fail_appends) return fail();
        s_->video.push_back(pts);
        return {};
    }
    void note_still(MediaTime) override {}
    bool audio_ready(size_t) const override { return s_->audio_ready && !s_->failed(); }
    base::Status append_audio(size_t input, const media::AudioBuffer& buffer) override {
        if (s_->failed() || s_->fail_appends) return fail();
        // Both callers only pass buffers with a time, so the time is dereferenced without a check.
        s_->audio.emplace_back(input, *buffer.pts);
        return {};
    }
    void end_session(MediaTime at) override { s_->session_end = at; }
    void finish(std::function<void()> done) override {
        s_->finish_called = true;
        // In Never mode the status stays Writing and done is dropped, just as a writer that hangs
        // would leave it.
        if (s_->finish == FinishMode::Never) return;
        s_->status = s_->finish == FinishMode::Complete ? WriterStatus::Completed : WriterStatus::Failed;
        done();
    }
    void cancel() override { s_->cancelled = true; }
    void abandon() override { s_->abandoned = true; }
    WriterStatus status() const override { return s_->status; }
    std::string error_text() const override { return s_->error_text; }

private:
    // The first failure's text is kept. For example, with fail_appends set to "Broken pipe" on a
    // writing script, the status becomes Failed with text "Broken pipe". A later fail_appends of
    // "a later failure" then changes nothing, because failed() already holds.
    base::Status fail() {
        if (!s_->failed()) s_->fail_behind(*s_->fail_appends);
        return base::fail(s_->error_text);
    }
    std::shared_ptr<Script> s_;
};

// A clock that moves one step each time it is read, and a sleeper that only counts.
class JumpingClock final : public base::Clock {
public:
    // Only the monotonic clock matters here; the wall clock stays at the epoch.
    std::chrono::system_clock::time_point wall() const override { return {}; }
    // Time advances on every read, before the value is returned, so the first read already gives
    // one step. The field is mutable so that a const read can move it.
    std::chrono::steady_clock::time_point monotonic() const override { return now_ += step; }
    std::chrono::nanoseconds step = 10s;

private:
    mutable std::chrono::steady_clock::time_point now_{};
};

class CountingSleeper final : public base::Sleeper {
public:
    // Nothing waits. Time passes only through clock reads, so any waiting loop ends by reading the
    // clock rather than by sleeping.
    void sleep(std::chrono::nanoseconds) override { ++sleeps; }
    int sleeps = 0;
};

media::VideoFrame frame(MediaTime pts) {
    // The stride of 8 is 2 pixels times 4 BGRA bytes. The scripted writer never reads the pixels.
    return {.width = 2, .height = 2, .stride = 8, .bgra = std::make_shared<const uint8_t>(0), .pts = pts};
}

// 10 ms of 48 kHz stereo silence.
media::AudioBuffer audio(MediaTime pts) {
    // 480 frames at 48 kHz is 10 ms. The data size is 480 frames × 2 channels × 4 bytes = 3840
    // bytes. This 10 ms length is why a buffer at t0 - 10ms ends exactly at t0.
    return {.sample_rate = 48000, .channels = 2, .frames = 480, .data = std::vector<uint8_t>(480 * 2 * 4), .pts = pts};
}

// t0 is not zero, so a frame at time zero counts as earlier than the first frame.
constexpr MediaTime t0 = 100s;

class LiveWriterCore : public ::testing::Test {
protected:
    // bind_client returns the client it replaces. TearDown puts that one back so this test's
    // RecordingClient does not outlive the test.
    void SetUp() override { previous_ = telemetry::bind_client(client_); }
    void TearDown() override { telemetry::bind_client(previous_); }

    fw::LiveWriter writer(bool system_audio = true, bool microphone = true) {
        // The two flags choose which inputs get audio tracks. The jumping clock and counting
        // sleeper let finish's waiting run without real time.
        return fw::LiveWriter::with_writer(std::make_unique<ScriptedWriter>(script_), system_audio, microphone,
                                           {.clock = &clock_, .sleeper = &sleeper_, .slice = 1ms});
    }

    std::shared_ptr<Script> script_ = std::make_shared<Script>();
    std::shared_ptr<telemetry::RecordingClient> client_ = std::make_shared<telemetry::RecordingClient>();
    std::shared_ptr<telemetry::Client> previous_;
    JumpingClock clock_;
    CountingSleeper sleeper_;
};

// Neither buffer before the frame is written: the one at t0 - 50ms lies wholly before it, and the
// one at t0 - 10ms ends at t0. Together they make the count of 2.
TEST_F(LiveWriterCore, AudioCountsFromTheFirstFrameOn) {
    auto w = writer();
    w.append_audio(AudioSource::SystemAudio, audio(t0 - 50ms));  // before any frame
    w.append_video_frame(frame(t0));
    w.append_audio(AudioSource::Microphone, audio(t0 - 10ms));  // ends exactly at the first frame
    w.append_audio(AudioSource::Microphone, audio(t0 - 5ms));   // ends after it: written
    w.append_audio(AudioSource::SystemAudio, audio(t0 + 20ms));
    auto stats = w.finish();
    ASSERT_TRUE(stats.has_value()) << stats.error();
    EXPECT_EQ(stats->audio_before_first_frame, 2u);
    // Stats are indexed by source: system audio first, microphone second.
    EXPECT_EQ(stats->audio_buffers, (std::array<uint64_t, 2>{1, 1}));
    EXPECT_EQ(script_->session_start, t0);
    // With both inputs present, system audio is writer input 0 and the microphone is input 1.
    EXPECT_EQ(script_->audio, (std::vector<std::pair<size_t, MediaTime>>{{1, t0 - 5ms}, {0, t0 + 20ms}}));
}

TEST_F(LiveWriterCore, AudioOfAMissingInputIsIgnoredUncounted) {
    // Only the microphone gets a track, so it becomes writer input 0. Its stats still go in the
    // microphone slot [1].
    auto w = writer(false, true);
    EXPECT_EQ(w.audio_track_count(), 1u);
    w.append_video_frame(frame(t0));
    w.append_audio(AudioSource::SystemAudio, audio(t0));
    w.append_audio(AudioSource::Microphone, audio(t0));
    auto stats = w.finish();
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->audio_buffers, (std::array<uint64_t, 2>{0, 1}));
    ASSERT_EQ(script_->audio.size(), 1u);
    EXPECT_EQ(script_->audio[0].first, 0u);  // the microphone is the only input
}

TEST_F(LiveWriterCore, OutOfOrderAndUnreadySamplesAreCountedNotWritten) {
    auto w = writer();
    w.append_video_frame(frame(t0));
    w.append_video_frame(frame(t0 + 1s));
    w.append_video_frame(frame(t0 + 500ms));  // earlier than the last
    w.append_video_frame(frame(t0 + 1s));     // same time
    // This queues a single "not ready" answer. Later appends find the queue empty and are ready
    // again.
    script_->video_ready = {false};
    w.append_video_frame(frame(t0 + 1100ms));  // encoder busy
    script_->audio_ready = false;
    w.append_audio(AudioSource::Microphone, audio(t0 + 1200ms));
    w.append_audio(AudioSource::Microphone, audio(t0 + 1210ms));
    w.append_audio(AudioSource::SystemAudio, audio(t0 + 1220ms));
    script_->audio_ready = true;
    // A default MediaTime is time zero. That is earlier than t0 + 1s, so this frame is counted out
    // of order rather than ignored.
    w.append_video_frame(frame({}));  // no time: ignored
    media::VideoFrame untimed = frame(t0);
    untimed.pts.reset();
    // A frame with no time at all is neither written nor counted.
    w.append_video_frame(untimed);
    auto stats = w.finish();
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->video_frames, 2u);
    EXPECT_EQ(stats->video_out_of_order, 3u);  // 500 ms, 1 s again, and the frame at time zero
    EXPECT_EQ(stats->video_dropped_not_ready, 1u);
    // [1, 2] means one system audio buffer and two microphone buffers were dropped. audio_buffers
    // stays [0, 0] because no audio was written.
    EXPECT_EQ(stats->audio_dropped_not_ready, (std::array<uint64_t, 2>{1, 2}));
    const auto messages = client_->messages();
    // A single warning comes from finish, carrying the full stats, because samples were dropped.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], (telemetry::RecordingClient::Entry{
                               "sck_writer_dropped_samples", telemetry::Level::Warning,
                               "fragmented recorder dropped samples the encoder was not ready for: WriterStats { "
                               "video_frames: 2, video_dropped_not_ready: 1, video_out_of_order: 3, "
                               "keepalive_frames: 0, audio_buffers: [0, 0], audio_dropped_not_ready: [1, 2], "
                               "audio_before_first_frame: 0 }"}));
}

TEST_F(LiveWriterCore, AStillScreenIsRepeatedEverySecondOfSoundOrIdleAndAtTheEnd) {
    auto w = writer();
    w.append_video_frame(frame(t0));
    w.append_audio(AudioSource::SystemAudio, audio(t0 + 500ms));   // half a second: nothing
    w.append_audio(AudioSource::SystemAudio, audio(t0 + 1000ms));  // a second: repeat at its time
    w.note_idle_video(t0 + 1900ms);                                // 0.9 s since the repeat
    w.note_idle_video(t0 + 2000ms);                                // a second again
    w.note_idle_video(t0 + 2000ms);                                // not later: nothing
    w.append_audio(AudioSource::Microphone, audio(t0 + 2300ms));   // sound runs past the picture
    auto stats = w.finish();
    ASSERT_TRUE(stats.has_value());
    const MediaTime end = t0 + 2310ms;
    // Traced: the frame at t0; a repeat at t0+1s from the audio; a repeat at t0+2s from the idle
    // sample; and a last one at the end. The microphone buffer at t0+2300ms lasts 10 ms, so it
    // ends at t0+2310ms.
    EXPECT_EQ(script_->video, (std::vector<MediaTime>{t0, t0 + 1s, t0 + 2s, end}));
    EXPECT_EQ(stats->video_frames, 1u);
    // All three repeats count as keepalive frames, not as video frames.
    EXPECT_EQ(stats->keepalive_frames, 3u);
    EXPECT_EQ(script_->session_end, end);
    EXPECT_TRUE(client_->messages().empty());
}

// Without sound the idle samples alone say how long the screen stood still: the movie ends at
// the last one, not at the last repeat a second before; idle samples before the first frame
// start nothing.
TEST_F(LiveWriterCore, AStillScreenWithoutSoundLastsUntilItsLastIdleSample) {
    auto w = writer();
    w.note_idle_video(t0 - 500ms);
    w.append_video_frame(frame(t0));
    w.note_idle_video(t0 + 1s);
    // This is 0.7 s after the repeat at t0+1s, so no repeat is made here; the one at this time
    // comes from finish.
    w.note_idle_video(t0 + 1700ms);
    auto stats = w.finish();
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(script_->video, (std::vector<MediaTime>{t0, t0 + 1s, t0 + 1700ms}));
    EXPECT_EQ(script_->session_start, t0);
    EXPECT_EQ(script_->session_end, t0 + 1700ms);
}

TEST_F(LiveWriterCore, FinishWaitsUpToTwoSecondsForTheVideoInputBeforeTheFinalRepeat) {
    // At 500 ms per clock read, the two-second wait covers only a few readiness checks.
    clock_.step = 500ms;
    {
        auto w = writer();
        w.append_video_frame(frame(t0));
        w.append_audio(AudioSource::SystemAudio, audio(t0 + 100ms));
        script_->video_ready = {false, false};  // busy for a while, then ready
        auto stats = w.finish();
        ASSERT_TRUE(stats.has_value());
        // Each "not ready" answer is followed by one sleep; the third check finds the queue empty
        // and ready.
        EXPECT_EQ(sleeper_.sleeps, 2);
        EXPECT_EQ(stats->keepalive_frames, 1u);
        // The final repeat lands at the end of the last audio: t0+100ms plus 10 ms.
        EXPECT_EQ(script_->video, (std::vector<MediaTime>{t0, t0 + 110ms}));
    }
    // A fresh Script and a zeroed counter let the second writer be checked on its own. The first
    // writer went out of scope with its block.
    script_ = std::make_shared<Script>();
    sleeper_.sleeps = 0;
    auto w = writer();
    w.append_video_frame(frame(t0));
    w.append_audio(AudioSource::SystemAudio, audio(t0 + 100ms));
    // A hundred answers are more than the wait can use, so the writer never turns ready.
    script_->video_ready = std::deque<bool>(100, false);  // never ready: the repeat is dropped
    auto stats = w.finish();
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(sleeper_.sleeps, 3);  // the clock reads 0.5 s later each time: 2 s is up at the fourth check
    EXPECT_EQ(stats->keepalive_frames, 0u);
    EXPECT_EQ(stats->video_dropped_not_ready, 1u);
    // The session still ends where the sound ends, even though the repeat there was dropped.
    EXPECT_EQ(script_->session_end, t0 + 110ms);
}

TEST_F(LiveWriterCore, FinishWithoutAnyFrameCancelsAndASecondFinishFails) {
    auto w = writer();
    w.append_audio(AudioSource::SystemAudio, audio(t0));
    // With no picture the writer cancels rather than finishing, and reports it.
    EXPECT_EQ(error_of(w.finish()), "the capture never delivered a picture of the screen");
    EXPECT_TRUE(script_->cancelled);
    EXPECT_FALSE(script_->finish_called);
    EXPECT_EQ(error_of(w.finish()), "recording writer was already finished");
    // After any finish, samples are dropped without reaching the writer.
    w.append_video_frame(frame(t0));
    EXPECT_TRUE(script_->video.empty());
}

TEST_F(LiveWriterCore, FinishedWriterIgnoresEverything) {
    auto w = writer();
    w.append_video_frame(frame(t0));
    ASSERT_TRUE(w.finish().has_value());
    // The first finish succeeded, but a second one is still refused.
    EXPECT_EQ(error_of(w.finish()), "recording writer was already finished");
    w.append_video_frame(frame(t0 + 1s));
    w.note_idle_video(t0 + 5s);
    w.append_audio(AudioSource::SystemAudio, audio(t0 + 5s));
    EXPECT_EQ(script_->video, (std::vector<MediaTime>{t0}));
    EXPECT_TRUE(script_->audio.empty());
}

struct FailureCase {
    const char* name;
    // Each step causes an append after the first frame. context is the prefix the expected error
    // text must carry.
    std::function<void(const fw::LiveWriter&)> failing_step;
    const char* context;
};

// The writer's failure is found either by the append itself or, more often, because the writer
// stored it on its own thread and is no longer ready: both are the same failure.
TEST_F(LiveWriterCore, TheFirstFailureIsReportedOnceAndAnsweredByFinish) {
    // The repeat case fails because t0+1s is a second after the frame at t0, which forces a
    // repeated-frame append.
    const FailureCase cases[] = {
        {"screen frame", [](auto& w) { w.append_video_frame(frame(t0 + 40ms)); }, "append screen frame"},
        {"system audio", [](auto& w) { w.append_audio(AudioSource::SystemAudio, audio(t0)); }, "append system audio"},
        {"microphone", [](auto& w) { w.append_audio(AudioSource::Microphone, audio(t0)); }, "append microphone audio"},
        {"repeat", [](auto& w) { w.note_idle_video(t0 + 1s); }, "append repeated screen frame"},
    };
    // Each source is tried twice: with the failure only queued for the next append, and with it
    // already stored by the writer. The expected outcome is the same.
    for (const auto& c : cases) for (const bool behind : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (behind ? ", stored by the writer" : ", answered by the append"));
        script_ = std::make_shared<Script>();
        client_ = std::make_shared<telemetry::RecordingClient>();
        // The client is rebound for each run so that every run sees only its own messages.
        // TearDown still restores the client that SetUp saved.
        telemetry::bind_client(client_);
        auto w = writer();
        w.append_video_frame(frame(t0));
        if (behind)
            script_->fail_behind("No space left on device");
        else
            script_->fail_appends = "No space left on device";
        c.failing_step(w);
        // A second failure with other text must not change the reported error. The first text is
        // kept both by the live writer and by ScriptedWriter::fail.
        script_->fail_appends = "a later failure";
        c.failing_step(w);
        // After the failure, further samples are not written, which is why the video stays {t0}.
        w.append_video_frame(frame(t0 + 3s));
        w.append_audio(AudioSource::SystemAudio, audio(t0 + 3s));
        const std::string text = std::string(c.context) + ": No space left on device";
        EXPECT_EQ(error_of(w.finish()), text);
        EXPECT_FALSE(script_->finish_called);  // the file is left as written
        EXPECT_FALSE(script_->session_end.has_value());
        EXPECT_EQ(script_->video, (std::vector<MediaTime>{t0}));
        EXPECT_EQ(error_of(w.finish()), "recording writer was already finished");
        EXPECT_EQ(client_->messages(),
                  (std::vector<telemetry::RecordingClient::Entry>{
                      {"sck_writer_failed", telemetry::Level::Error,
                       "fragmented recorder stopped writing (" + text +
                           "). The file stays readable up to the last fragment."}}));
    }
}

TEST_F(LiveWriterCore, AFailedFinalRepeatIsTheAnswer) {
    auto w = writer();
    w.append_video_frame(frame(t0));
    w.append_audio(AudioSource::SystemAudio, audio(t0 + 200ms));
    script_->fail_appends = "Broken pipe";
    // The final repeat is appended during finish, at t0+210ms, and its failure becomes finish's
    // result.
    EXPECT_EQ(error_of(w.finish()), "append repeated screen frame: Broken pipe");
    EXPECT_FALSE(script_->finish_called);
}

// The writer failed after the last sample: nothing noticed it on the way, so the finish does,
// reports it once and leaves the file as written.
TEST_F(LiveWriterCore, AFailureStoredAfterTheLastSampleIsReportedByFinish) {
    auto w = writer();
    w.append_video_frame(frame(t0));
    w.append_audio(AudioSource::SystemAudio, audio(t0 + 200ms));
    script_->fail_behind("write movie: File too large");
    const std::string text = "finish writing: write movie: File too large";
    EXPECT_EQ(error_of(w.finish()), text);
    EXPECT_FALSE(script_->finish_called);
    // Finish checks the stored failure before waiting on readiness, so no sleep happens.
    EXPECT_EQ(sleeper_.sleeps, 0) << "a failed writer is not waited for";
    const auto stats = client_->messages();
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0], (telemetry::RecordingClient::Entry{
                            "sck_writer_failed", telemetry::Level::Error,
                            "fragmented recorder stopped writing (" + text +
                                "). The file stays readable up to the last fragment."}));
}

TEST_F(LiveWriterCore, WriterFinishFailureAndTimeout) {
    {
        auto w = writer();
        w.append_video_frame(frame(t0));
        script_->finish = FinishMode::Fail;
        // Fail mode sets the status to Failed, and finish adds "finish writing: " in front of this
        // text.
        script_->error_text = "Input/output error";
        EXPECT_EQ(error_of(w.finish()), "finish writing: Input/output error");
        EXPECT_FALSE(script_->abandoned);
    }
    script_ = std::make_shared<Script>();
    auto w = writer();
    w.append_video_frame(frame(t0));
    // done is never called, so finish can only end through its time limit.
    script_->finish = FinishMode::Never;
    EXPECT_EQ(error_of(w.finish()), "AVAssetWriter did not finish within 120s");
    // The stop goes on with the file; the writer must never touch it again.
    EXPECT_TRUE(script_->abandoned);
}

TEST(WriterStatsText, ListsEveryCounterInOrder) {
    // Aggregate order follows the field order of the printed text: 1 to 4 are the scalar counters,
    // {5, 6} and {7, 8} are the per-source arrays, and 9 is audio_before_first_frame.
    const fw::WriterStats stats{1, 2, 3, 4, {5, 6}, {7, 8}, 9};
    EXPECT_EQ(fw::debug_text(stats),
              "WriterStats { video_frames: 1, video_dropped_not_ready: 2, video_out_of_order: 3, "
              "keepalive_frames: 4, audio_buffers: [5, 6], audio_dropped_not_ready: [7, 8], "
              "audio_before_first_frame: 9 }");
}

struct SizeCase {
    const char* name;
    // w and h are the capture size in pixels; out and bitrate are the expected results.
    uint32_t w, h;
    fw::OutputSize out;
    uint64_t bitrate;
};

// Traced from the rows: odd sides drop to even, so 1921×1081 becomes 1920×1080. For 4500×2600,
// height caps at 2304: 4500·2304/2600 ≈ 3987.7, giving 3988. For 5000×2000, width caps at 4096:
// 2000·4096/5000 = 1638.4, giving 1638. The full-HD bitrate is 6.5 bits per pixel of 2,073,600
// pixels. 640×360 would give 1,497,600 at that rate and is raised to 2,000,000. Sizes under 2
// become 2×2.
const SizeCase size_cases[] = {
    {"full hd", 1920, 1080, {1920, 1080}, 13'478'400},
    {"odd sides made even", 1921, 1081, {1920, 1080}, 13'478'400},
    {"5k scaled and capped", 5120, 2880, {4096, 2304}, 24'000'000},
    {"6k scaled and capped", 6016, 3384, {4096, 2304}, 24'000'000},
    {"4k kept, capped", 3840, 2160, {3840, 2160}, 24'000'000},
    {"height limits", 4500, 2600, {3988, 2304}, 24'000'000},
    {"width limits", 5000, 2000, {4096, 1638}, 24'000'000},
    {"small raised to 2 Mbit/s", 640, 360, {640, 360}, 2'000'000},
    {"zero", 0, 0, {2, 2}, 2'000'000},
    {"one", 1, 1, {2, 2}, 2'000'000},
    {"three rounds down to two", 3, 3, {2, 2}, 2'000'000},
};

TEST(OutputSize, Table) {
    for (const auto& c : size_cases) {
        SCOPED_TRACE(c.name);
        const auto out = fw::output_size(c.w, c.h);
        EXPECT_EQ(out, c.out);
        // The bitrate is computed from the scaled output size, not from the capture size.
        EXPECT_EQ(fw::output_bitrate(out), c.bitrate);
    }
}

}  // namespace
