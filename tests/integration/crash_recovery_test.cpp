// Real crashes: a program recording the headless session is killed with SIGKILL mid-recording,
// and the recovery scan that the next start of the program runs finds what it left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include "audio_only/macos/persisted_state.h"
#include "base/files.h"
#include "commands/app_dirs.h"
#include "recovery/recover.h"
#include "support/desktop_fixtures.h"
#include "support/headless_audio.h"
#include "support/killed_recording.h"
#include "support/movie_checks.h"
#include "support/recorder_fixtures.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "video/derived_path.h"
#include "video/macos/persisted_state.h"
#include "video/segment_macos/readable_duration.h"
#include "video/unrecoverable_notice.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_crash::SteadyClock;
using testing_recorder::play_tone;
using testing_recorder::require_headless_session;

const fs::path kProgram = fs::path(MIVOR_BUILD_DIR) / "recording-to-kill";
constexpr auto kRecordFor = 3500ms;
// What a killed live writer may lose: its last fragment (key frames come at most 2 s apart),
// and a little more on a busy machine.
constexpr double kLastFragment = 3.0;

double seconds_between(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

class KilledRecording : public ::testing::Test {
protected:
    void SetUp() override {
        require_headless_session();
        auto window = testing_desktop::MovingWindow::open("mivor crashing", 0, 0, 640, 480);
        ASSERT_TRUE(window) << window.error();
        window_.emplace(std::move(*window));
        auto data = commands::app_data_dir();
        ASSERT_TRUE(data) << data.error();
        data_ = *data;
    }
    // No recording process outlives the test: the program goes with its Child, a recorder tool
    // it left behind is handed to the reaper, which kills it.
    void TearDown() override {
        if (recording_) kill_program();
    }

    // Starts the program recording `kind` and lets it record for a while.
    void record(const std::string& kind, std::chrono::milliseconds for_ = kRecordFor) {
        auto started = testing_crash::start_recording(kProgram, kind, home_.path(), 90s);
        ASSERT_TRUE(started) << started.error();
        recording_.emplace(std::move(*started));
        std::this_thread::sleep_for(for_);
    }
    // The same for a screen recording on `backend`; answers its breadcrumb.
    std::optional<video::macos::PersistedState> record_screen(const std::string& kind, const std::string& backend) {
        record(kind);
        if (!recording_) return std::nullopt;
        auto state = video::macos::read_recording_state(data_);
        EXPECT_TRUE(state) << state.error();
        if (!state) return std::nullopt;
        EXPECT_EQ(state->backend, backend);
        EXPECT_EQ(state->path, recording_->movie);
        return *state;
    }

    // SIGKILL to the program (not to a recorder tool it started, which leads its own process
    // group); the tool, left running, is adopted by the reaper. Answers how long it recorded.
    double kill_program() {
        recording_->program.kill_and_reap();
        const double recorded = seconds_between(recording_->recording, SteadyClock::now());
        if (auto state = video::macos::read_recording_state(data_); state && state->pid && *state->pid > 0) {
            const pid_t tool = pid_t(*state->pid);
            if (testing_crash::parent_of(tool) == ::getpid()) {
                EXPECT_TRUE(reaper_.adopt(tool));
            }
        }
        return recorded;
    }

    // The recorder tool the breadcrumb names, checked to be running and to be the tool.
    pid_t running_tool(const video::macos::PersistedState& state) {
        EXPECT_TRUE(state.pid.has_value());
        const pid_t tool = pid_t(state.pid.value_or(0));
        EXPECT_TRUE(testing_crash::executable_of(tool).ends_with("/screencapture-recorder")) << "pid " << tool;
        return tool;
    }

    testing_media::TempDir home_;
    testing_support::ScopedEnv xdg_{"XDG_DATA_HOME", home_.path().string()};
    testing_recorder::BoundTelemetry telemetry_;
    testing_crash::OrphanReaper reaper_;
    std::optional<testing_desktop::MovingWindow> window_;
    fs::path data_;
    std::optional<testing_crash::RunningRecording> recording_;
};

std::optional<video::macos::PersistedState> breadcrumb(const fs::path& data) {
    auto state = video::macos::read_recording_state(data);
    if (!state) return std::nullopt;
    return *state;
}

// The movie has one H.264 640x480 track and one audio track, and plays for `low` to `high` seconds.
void expect_playable(const fs::path& movie, double low, double high) {
    auto probe = testing_media::ffprobe(movie);
    ASSERT_TRUE(probe) << probe.error();
    const auto video = probe->of_type("video");
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].codec_name, "h264");
    EXPECT_EQ(video[0].width, 640);
    EXPECT_EQ(video[0].height, 480);
    EXPECT_EQ(probe->of_type("audio").size(), 1u);
    const auto readable = video::segment_macos::readable_duration_seconds(movie);
    ASSERT_TRUE(readable.has_value()) << movie;
    EXPECT_GE(*readable, low);
    EXPECT_LE(*readable, high);
}

// The recorder tool does not outlive the killed program unseen: it hears of the program's end at
// once, finishes its movie and exits, and the scan offers that movie as the tool left it, keeping
// the breadcrumb.
TEST_F(KilledRecording, RecorderToolFinishesItsMovieAsSoonAsItsProgramIsKilled) {
    auto tone = play_tone("mic", 12, 440);
    const auto state = record_screen("screencapture", "screencapture");
    ASSERT_TRUE(state);
    const pid_t tool = running_tool(*state);
    const double recorded = kill_program();
    const auto status = reaper_.wait_for_end(tool, 2s);
    ASSERT_TRUE(status) << "the tool is gone within 2 s of its program";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "it finished its movie: " << base::status_text(*status);
    EXPECT_EQ(breadcrumb(data_), state) << "the breadcrumb stays";

    const auto first = recovery::recover_from_dir(data_);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->has_value());
    const video::RecoveryInfo expected{.path = state->path,
                                       .size_bytes = fs::file_size(state->path),
                                       .started_at_ms = state->started_at_ms,
                                       .with_audio = true};
    EXPECT_EQ(**first, expected);
    EXPECT_GE(expected.size_bytes, 4096u);
    // The movie ends at the kill, less what the tool took to start after the program said so.
    expect_playable(state->path, recorded - 1.5, recorded + 1.0);

    const auto second = recovery::recover_from_dir(data_);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(fs::file_size(state->path), expected.size_bytes);
}

// The program crashed while the recording was paused: the tool left behind is stopped and cannot
// act on its program's end, so it survives. The scan continues it before the interrupt, so it
// finishes its movie at once, and nothing rewrites the offered movie afterwards.
TEST_F(KilledRecording, PausedRecorderToolIsContinuedAndFinishesItsMovie) {
    const auto state = record_screen("screencapture", "screencapture");
    ASSERT_TRUE(state);
    const pid_t tool = running_tool(*state);
    ASSERT_EQ(::kill(tool, SIGSTOP), 0) << "paused, as the engine pauses it";
    kill_program();
    ASSERT_EQ(testing_crash::parent_of(tool), ::getpid());

    const auto scanning = SteadyClock::now();
    const auto first = recovery::recover_from_dir(data_);
    const double scan = seconds_between(scanning, SteadyClock::now());
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->has_value());
    const auto status = reaper_.wait_for_end(tool, 5s);
    ASSERT_TRUE(status) << "the tool is gone once the scan answers (the scan took " << scan << " s)";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << base::status_text(*status);
    EXPECT_LT(scan, 20.0) << "no wait for a tool that cannot act";
    EXPECT_EQ((*first)->size_bytes, fs::file_size(state->path)) << "the offered movie is the finished one";
    // Up to the pause, less what the tool took to load on a busy machine.
    expect_playable(state->path, 0.0, kRecordFor.count() / 1000.0 + 1.0);
}

// Power loss: program and tool both die; the movie is offered as the live writer left it,
// playable up to its last complete fragment (at most 2 s apart).
TEST_F(KilledRecording, RecorderToolKilledTooLeavesAMovieOfferedAsItIs) {
    const auto state = record_screen("screencapture", "screencapture");
    ASSERT_TRUE(state);
    const pid_t tool = running_tool(*state);
    const double recorded = kill_program();
    ASSERT_EQ(::kill(tool, SIGKILL), 0);
    ASSERT_TRUE(reaper_.wait_for_end(tool, 10s));

    const auto first = recovery::recover_from_dir(data_);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->has_value());
    EXPECT_EQ((*first)->path, state->path);
    EXPECT_EQ((*first)->size_bytes, fs::file_size(state->path));
    EXPECT_GE((*first)->size_bytes, 4096u);
    EXPECT_EQ(breadcrumb(data_), state);
    expect_playable(state->path, recorded - kLastFragment, recorded + 1.0);
}

// The capture stream's movie dies with the program; the scan rewrites it into
// "<stem>.recovered.mov" with one audio track and repoints the breadcrumb, once.
TEST_F(KilledRecording, CaptureStreamMovieIsRewrittenIntoARecoveredCopyOnce) {
    auto tone = play_tone("mic", 12, 440);
    const auto state = record_screen("stream", "screencapturekit");
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->pid);
    const double recorded = kill_program();

    const auto first = recovery::recover_from_dir(data_);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->has_value());
    const fs::path recovered = fs::path(state->path).replace_extension("recovered.mov");
    ASSERT_EQ((*first)->path, recovered.string());
    EXPECT_EQ((*first)->size_bytes, fs::file_size(recovered));
    EXPECT_EQ((*first)->started_at_ms, state->started_at_ms);
    EXPECT_TRUE((*first)->with_audio);
    EXPECT_FALSE(fs::exists(state->path)) << "the source movie is gone";
    auto repointed = *state;
    repointed.path = recovered.string();
    EXPECT_EQ(breadcrumb(data_), repointed);
    expect_playable(recovered, recorded - kLastFragment, recorded + 1.0);
    auto samples = testing_media::decode_audio(recovered);
    ASSERT_TRUE(samples) << samples.error();
    EXPECT_GT(testing_media::tone_level(*samples, 440), 0.05) << "the microphone survives the mix";
    EXPECT_EQ(telemetry_.with_code("sck_orphan_recovered").size(), 1u);

    const auto written = fs::last_write_time(recovered);
    const auto second = recovery::recover_from_dir(data_);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(fs::last_write_time(recovered), written) << "not rewritten";
    EXPECT_EQ(telemetry_.with_code("sck_orphan_recovered").size(), 1u);
}

// The audio-only recording output writes its movie in 2-second fragments: a killed recording
// keeps all but its last seconds, whose audio the scan extracts, repointing the breadcrumb at
// it so that later scans offer the same file until it is discarded.
TEST_F(KilledRecording, AudioOnlyMovieIsExtractedUpToItsLastFragment) {
    auto tone = play_tone("mic", 12, 440);
    record("audio");
    auto bytes = base::read_file(audio_only::macos::audio_state_path(data_));
    ASSERT_TRUE(bytes) << bytes.error();
    const auto state = audio_only::macos::decode_persisted_audio_state(*bytes);
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state->path, recording_->movie);
    const double recorded = kill_program();

    const auto outcome = recovery::recover_from_dir(data_);
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_TRUE(outcome->has_value());
    const auto& info = **outcome;
    const auto extracted = video::sibling_path(state->path, "audio.m4a");
    EXPECT_EQ(info.path, extracted.string());
    EXPECT_TRUE(info.with_audio);
    EXPECT_EQ(info.draft_share_id, std::nullopt);
    EXPECT_EQ(info.started_at_ms, state->started_at_ms);
    EXPECT_EQ(info.size_bytes, fs::file_size(extracted));
    EXPECT_FALSE(fs::exists(state->path)) << "the movie goes once its audio is out";
    const auto readable = video::segment_macos::readable_duration_seconds(extracted);
    ASSERT_TRUE(readable.has_value());
    EXPECT_GE(*readable, recorded - 2.5) << "all but the open fragment";
    EXPECT_LE(*readable, recorded + 0.5);
    auto samples = testing_media::decode_audio(extracted);
    ASSERT_TRUE(samples) << samples.error();
    EXPECT_GT(testing_media::tone_level(*samples, 440), 0.05) << "the microphone";
    EXPECT_EQ(telemetry_.with_code("macos_audio_recover_media_failed").size(), 0u);

    const auto again = recovery::recover_from_dir(data_);
    ASSERT_TRUE(again && again->has_value());
    EXPECT_EQ(**again, info);
}

// Killed a second after it started, long before the second key frame (or 2 s of audio alone):
// the live writer's first fragment is on the disk by then, so there is a movie to offer.
TEST_F(KilledRecording, AMovieKilledInItsFirstSecondIsStillOffered) {
    auto tone = play_tone("mic", 12, 440);
    for (const std::string kind : {"stream", "audio"}) {
        SCOPED_TRACE(kind);
        record(kind, 1200ms);
        const double recorded = kill_program();
        recording_.reset();
        const auto offered = recovery::recover_from_dir(data_);
        ASSERT_TRUE(offered) << offered.error();
        ASSERT_TRUE(offered->has_value()) << "nothing offered for a recording killed after " << recorded << " s";
        const auto readable = video::segment_macos::readable_duration_seconds((*offered)->path);
        ASSERT_TRUE(readable.has_value());
        EXPECT_GE(*readable, 0.4);
        EXPECT_LE(*readable, recorded + 0.5);
        // The next kind starts afresh: the scan would offer this one again while its breadcrumb stays.
        std::error_code ignored;
        fs::remove(video::macos::recording_state_path(data_), ignored);
        fs::remove(audio_only::macos::audio_state_path(data_), ignored);
    }
}

}  // namespace
