// The recorder-tool back-end against fake tools (shell scripts): the wait for the first picture, the
// breadcrumb, pause and resume by signals, the stop's 30 s wait and its texts, the share id.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <fstream>
#include <future>

#include "base/files.h"
#include "base/json/write.h"
#include "commands/recording.h"
#include "support/recorder_fixtures.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "video/macos/control.h"
#include "video/macos/environment.h"
#include "video/macos/persisted_state.h"
#include "video/macos/start.h"
#include "video/macos/stop.h"
#include "video/macos/system_info.h"

namespace {

using namespace std::chrono_literals;
using namespace video::macos;
using namespace testing_recorder;
using video::RecordingAudioOptions;
using video::VideoScope;
namespace fs = std::filesystem;

// Appended to every start failure of a tool that ended too soon.
const std::string kAdvice = ". Check that Mivor can read the screen of the X display it was started on, then try again.";
// Passed to the tool as -R10,20,300,200.
const VideoScope kRegion{VideoScope::Region{10, 20, 300, 200}};

class ScreencaptureBackend : public ::testing::Test {
protected:
    ~ScreencaptureBackend() override {
        // Recording state is shared across tests, so a failed test must not leave a recording
        // running into the next one.
        if (is_recording()) (void)stop();
    }

    // Points the recorder at a fake tool with this body; $DIR is the test's folder and $last the
    // movie path (the last argument).
    void use_tool(const std::string& body, base::Sleeper& sleeper) {
        // The preamble sets DIR, leaves the last argument in $last through the empty for loop, and
        // logs all arguments to DIR/args.
        const std::string script = "DIR='" + dir_.path().string() + "'\nfor last; do :; done\necho \"$@\" > \"$DIR/args\"\n" + body;
        Environment env = default_environment();
        // emplace replaces any earlier ScopedEnvironment, so each use_tool call takes over from
        // the last.
        env.screencapture_tool = write_script(dir_ / "screencapture", script);
        env.sleeper = &sleeper;
        environment_.emplace(std::move(env));
    }

    // A tool that records until SIGINT and then writes its movie; it logs the signals it gets.
    void use_recording_tool(base::Sleeper& sleeper, const std::string& before = "") {
        // On SIGINT the tool writes "movie", 5 bytes, which is the size_bytes the stops check. The
        // ready file appears only after both traps are set. "echo recording" is the line the start
        // waits for as the first picture.
        use_tool(before +
                     "trap 'echo INT >> \"$DIR/log\"; printf movie > \"$last\"; exit 0' INT\n"
                     "trap 'echo CONT >> \"$DIR/log\"' CONT\n"
                     ": > \"$DIR/ready\"\n"
                     "echo recording\n"
                     "while :; do sleep 0.01; done",
                 sleeper);
    }

    base::Status start(const RecordingAudioOptions& options = {}, const VideoScope& scope = kRegion) {
        // Uses the test folder's data directory and, by default, the region scope.
        return start_with_stream_failure_handler(data(), scope, options);
    }

    // Waits until the fake tool has set its traps (with shrunk sleeps the start answers first).
    void wait_ready() {
        // Polls for up to 500 x 10 ms, that is 5 s.
        for (int i = 0; i < 500 && !fs::exists(dir_ / "ready"); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(fs::exists(dir_ / "ready"));
        // Removed, so a later wait_ready waits for the next tool's file, not this one.
        fs::remove(dir_ / "ready");
    }

    void wait_for_log(const std::string& line) {
        // The same 5 s poll, on the signal log.
        for (int i = 0; i < 500 && log().find(line) == std::string::npos; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_NE(log().find(line), std::string::npos) << log();
    }

    // The state letter of /proc/PID/stat: 'T' while stopped.
    static char process_state(pid_t pid) {
        // Uses rfind because a command name may itself contain ')'. The state letter sits two
        // characters after the last one; '?' if the text is too short.
        const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
        const size_t end = stat.rfind(')');
        return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : '?';
    }

    fs::path data() const { return dir_ / "data"; }
    fs::path breadcrumb() const { return data() / "recording-state.json"; }
    std::string log() const { return read_text(dir_ / "log"); }

    testing_media::TempDir dir_;
    ScaledSleeper fast_{100};
    std::optional<ScopedEnvironment> environment_;
    BoundTelemetry telemetry_;
};

// Each case leaves a stale breadcrumb first, so the failed start must remove it. Cases: the tool's
// stderr trimmed and prefixed with "screencapture:", a bare exit status, and signal 9.
TEST_F(ScreencaptureBackend, ToolThatExitsAtOnceFailsTheStartAndLeavesNothing) {
    struct Case {
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {"echo '  no screen access  ' >&2; exit 1", "screencapture: no screen access" + kAdvice},
        {"exit 3", "screencapture exited immediately with exit status: 3" + kAdvice},
        {"kill -9 $$", "screencapture exited immediately with signal: 9" + kAdvice},
    };
    for (const auto& c : cases) {
        use_tool(c.body, base::real_sleeper());
        fs::create_directories(data());
        std::ofstream(breadcrumb()) << "stale";
        EXPECT_EQ(error_of(start()), c.error);
        EXPECT_FALSE(is_recording());
        EXPECT_FALSE(fs::exists(breadcrumb())) << c.body;
        EXPECT_EQ(telemetry_.client().messages().size(), 0u);
    }
}

// A tool path that cannot be spawned reports the OS error and asks to reinstall.
TEST_F(ScreencaptureBackend, ToolThatCannotStart) {
    Environment env = default_environment();
    env.screencapture_tool = dir_ / "no-such-tool";
    ScopedEnvironment scoped(env);
    EXPECT_EQ(error_of(start()),
              "Couldn't start screencapture (No such file or directory (os error 2)). Mivor's recorder tool is "
              "missing or cannot run: install Mivor again.");
    EXPECT_FALSE(is_recording());
    EXPECT_FALSE(fs::exists(breadcrumb()));
}

// The device id is checked before the spawn, so the fake tool never writes its args file.
TEST_F(ScreencaptureBackend, MicrophoneIdThatIsNotANumberStartsNoChild) {
    use_recording_tool(fast_);
    EXPECT_EQ(error_of(start({.microphone = true, .mic_device_id = "abc"})), "Invalid microphone device id: abc");
    EXPECT_FALSE(fs::exists(dir_ / "args"));
    EXPECT_FALSE(is_recording());
}

// One tool run exercises the whole sequence: start, breadcrumb, arguments, pause, resume, stop
// while paused, and the refusals once stopped.
TEST_F(ScreencaptureBackend, RecordsPausesResumesAndStops) {
    use_recording_tool(fast_);
    ASSERT_TRUE(start({.microphone = true})) << "start";
    wait_ready();
    auto state = read_recording_state(data());
    ASSERT_TRUE(state) << state.error();
    ASSERT_TRUE(state->pid);
    const fs::path movie = state->path;
    EXPECT_EQ(state->backend, "screencapture");
    EXPECT_TRUE(state->with_audio);
    EXPECT_EQ(state->share_id, std::nullopt);
    ASSERT_TRUE(state->pid);
    // Signal 0 only checks that the pid exists.
    EXPECT_EQ(::kill(pid_t(*state->pid), 0), 0) << "the breadcrumb names the running child";
    EXPECT_EQ(movie.parent_path(), data() / "recordings");
    // The movie is named after the breadcrumb's started_at_ms.
    EXPECT_EQ(movie.filename(), "mivor-" + base::json::to_decimal({false, state->started_at_ms}) + ".mov");
    // microphone = true with no device gives -g.
    EXPECT_EQ(read_text(dir_ / "args"), "-v -C -k -g -R10,20,300,200 " + movie.string() + "\n");

    const std::string crumb = read_text(breadcrumb());
    // A second start is refused and leaves the breadcrumb byte for byte as it was.
    EXPECT_EQ(error_of(start()), "A recording is already in progress");
    EXPECT_EQ(read_text(breadcrumb()), crumb);

    const pid_t pid = pid_t(*state->pid);
    ASSERT_TRUE(video::macos::pause());
    EXPECT_TRUE(is_paused());
    // Pause stops the process, so its /proc state turns to 'T'. Polled for up to 5 s.
    for (int i = 0; i < 500 && process_state(pid) != 'T'; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(process_state(pid), 'T') << "stopped";
    EXPECT_TRUE(video::macos::pause()) << "pausing twice does nothing";
    ASSERT_TRUE(resume());
    EXPECT_FALSE(is_paused());
    // The CONT trap logs the line once the process is continued.
    wait_for_log("CONT\n");
    EXPECT_TRUE(resume()) << "resuming a running recording does nothing";
    // Paused again so the stop below starts from a stopped process.
    ASSERT_TRUE(video::macos::pause());

    // Stopped while paused: it is continued first, or it could never handle the interrupt.
    auto info = video::macos::stop();
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->path, movie.string());
    // 5 bytes: the "movie" the INT trap wrote.
    EXPECT_EQ(info->size_bytes, 5u);
    EXPECT_TRUE(info->segments.empty());
    EXPECT_EQ(info->video_defect, std::nullopt);
    EXPECT_NE(log().find("INT\n"), std::string::npos) << log();
    EXPECT_FALSE(fs::exists(breadcrumb()));
    EXPECT_FALSE(is_recording());
    EXPECT_EQ(error_of(video::macos::stop()), "Not recording");
    EXPECT_EQ(error_of(video::macos::pause()), "Not recording");
    EXPECT_EQ(error_of(resume()), "Not recording");
}

TEST_F(ScreencaptureBackend, StatusQueriesAnswerWhileAStopRuns) {
    // Holding this sleeper keeps the stop inside its first wait until the gate opens.
    HeldSleeper sleeper;
    use_recording_tool(sleeper);
    ASSERT_TRUE(start());
    wait_ready();
    ASSERT_TRUE(video::macos::pause());

    sleeper.hold();  // the stop's first wait for the tool to exit stays here, holding the slot
    auto stopping = std::async(std::launch::async, [] { return video::macos::stop(); });
    sleeper.gate().wait_for_arrival();
    // As the recording was left: running and paused, until the stop ends.
    const auto during = answer_within(
        [] {
            return std::array{is_recording(), is_paused(), commands::is_video_recording(), commands::is_video_paused()};
        },
        5000ms);
    sleeper.gate().open();
    auto info = stopping.get();
    ASSERT_TRUE(during) << "a status query waited for the stop";
    EXPECT_EQ(*during, (std::array{true, true, true, true}));
    ASSERT_TRUE(info) << info.error();
    EXPECT_FALSE(is_recording());
    EXPECT_FALSE(is_paused());
    EXPECT_FALSE(commands::is_video_recording());
}

TEST_F(ScreencaptureBackend, ToolThatIgnoresTheInterruptIsKilledAfterThirtySeconds) {
    // CountingSleeper sums the sleeps it is asked for, so the 30 s wait costs no real time.
    CountingSleeper sleeper;
    // The tool ignores SIGINT and never prints "recording".
    use_tool("trap '' INT\n: > \"$DIR/ready\"\nwhile :; do sleep 0.01; done", sleeper);
    ASSERT_TRUE(start());
    wait_ready();
    const auto pid = read_recording_state(data())->pid.value_or(0);
    EXPECT_EQ(error_of(video::macos::stop()),
              "The recording stopped before a movie was written: output file missing (screencapture child did not "
              "exit within 30s of SIGINT and was force-killed)");
    // The start's 10 s for a first picture it never says it has and 30 s of polls for the tool's
    // end; the killed tool writes nothing more, so one look finds the movie missing.
    EXPECT_EQ(sleeper.total(), 10s + 30s);
    // A failed signal 0 shows the killed child was also reaped.
    EXPECT_NE(::kill(pid_t(pid), 0), 0) << "killed and reaped";
    // The breadcrumb is kept when no movie was produced.
    EXPECT_TRUE(fs::exists(breadcrumb())) << "left for orphan recovery";
    EXPECT_FALSE(is_recording());
}

TEST_F(ScreencaptureBackend, KilledToolKeepsTheMovieItWrote) {
    CountingSleeper sleeper;
    // Ignores SIGINT, but the movie is already written before ready.
    use_tool("trap '' INT\nprintf movie > \"$last\"\n: > \"$DIR/ready\"\nwhile :; do sleep 0.01; done", sleeper);
    ASSERT_TRUE(start());
    wait_ready();
    auto info = stop();
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->size_bytes, 5u);
    // The breadcrumb is removed once a movie is found.
    EXPECT_FALSE(fs::exists(breadcrumb()));
}

// A tool that failed after the start's check and left no movie: the stop answers its reason at
// once (not a 0-byte success after the settle wait) and keeps the breadcrumb for recovery.
TEST_F(ScreencaptureBackend, ToolThatFailedWithoutAMovieFailsTheStop) {
    struct Case {
        const char* movie;  // what the tool leaves at the movie path
        const char* error;
    };
    const Case cases[] = {
        {": > \"$last\"\n", "output file is empty"},
        {"", "output file missing"},
    };
    for (const auto& c : cases) {
        CountingSleeper sleeper;
        // Far more said than is kept: the reason comes last.
        use_tool(std::string(c.movie) +
                     "head -c 300000 /dev/zero | tr '\\0' w >&2\necho >&2\n"
                     "echo 'cannot record: microphone: Connection refused' >&2\n: > \"$DIR/ready\"\nexit 1",
                 sleeper);
        ASSERT_TRUE(start({.microphone = true}));
        wait_ready();
        const auto pid = pid_t(read_recording_state(data())->pid.value_or(0));
        // 'Z': the tool has exited but is not yet reaped, so the stop meets an ended child.
        for (int i = 0; i < 500 && process_state(pid) != 'Z'; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(process_state(pid), 'Z') << "the tool has ended";
        const auto before = sleeper.total();
        EXPECT_EQ(error_of(stop()), std::string("The recording stopped before a movie was written: ") + c.error +
                                        " (screencapture child exited with exit status: 1; screencapture: cannot "
                                        "record: microphone: Connection refused)");
        EXPECT_EQ(sleeper.total(), before) << "nothing to wait for";
        EXPECT_TRUE(fs::exists(breadcrumb())) << "left for recovery";
        EXPECT_FALSE(is_recording());
        // Cleared so the next case starts with no breadcrumb.
        fs::remove_all(data());
    }
}

// A tool that ends before its first picture, however long it took to get there (it loads its
// encoders, the audio server's setup kills it), fails the start with its reason; one that said it
// has a picture has started, and the stop answers its later end.
TEST_F(ScreencaptureBackend, ToolThatEndsBeforeItsFirstPictureFailsTheStart) {
    // Exits after 0.6 s without "recording", so the start fails with the tool's stderr even though
    // it outlived a brief check.
    use_tool("echo 'cannot record: said early' >&2\nsleep 0.6\nexit 1", base::real_sleeper());
    EXPECT_EQ(error_of(start()), "screencapture: cannot record: said early" + kAdvice);
    EXPECT_FALSE(is_recording());
    EXPECT_FALSE(fs::exists(breadcrumb()));
    // SIGXFSZ, which is 25 on Linux, reported as a signal.
    use_tool("sleep 0.6\nkill -XFSZ $$", base::real_sleeper());
    const std::string killed = error_of(start());
    EXPECT_TRUE(killed.starts_with("screencapture exited immediately with signal: 25")) << killed;
    EXPECT_FALSE(is_recording());

    // "recording" comes first, so the start succeeds and the stop reports the later exit with its
    // stderr.
    use_tool("echo recording\necho 'cannot record: said late' >&2\nsleep 0.6\nexit 1", base::real_sleeper());
    ASSERT_TRUE(start());
    const auto pid = pid_t(read_recording_state(data())->pid.value_or(0));
    // Polls for up to 10 s, to cover the tool's 0.6 s sleep.
    for (int i = 0; i < 1000 && process_state(pid) != 'Z'; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(process_state(pid), 'Z') << "the tool has ended";
    EXPECT_EQ(error_of(stop()), "The recording stopped before a movie was written: output file missing "
                                "(screencapture child exited with exit status: 1; screencapture: cannot record: said "
                                "late)");
}

TEST_F(ScreencaptureBackend, WarningsAfterTheCheckNeverKillTheTool) {
    // Far more than a pipe holds, written once the start has answered.
    use_recording_tool(fast_, "(sleep 0.3; head -c 300000 /dev/zero | tr '\\0' w >&2; echo wrote >> \"$DIR/log\") &\n");
    ASSERT_TRUE(start());
    wait_ready();
    for (int i = 0; i < 300 && log().find("wrote") == std::string::npos; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_NE(log().find("wrote"), std::string::npos);
    auto info = stop();
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->size_bytes, 5u);
}

TEST_F(ScreencaptureBackend, ShareIdGoesIntoTheBreadcrumb) {
    // With no recording there is no breadcrumb to write into.
    EXPECT_EQ(error_of(set_active_share_id("x")), "No recording is active");
    use_recording_tool(fast_);
    ASSERT_TRUE(start());
    wait_ready();
    const auto before = read_recording_state(data());
    // A second id replaces the first. Every other breadcrumb field stays the same.
    ASSERT_TRUE(set_active_share_id("first"));
    ASSERT_TRUE(set_active_share_id("second"));
    auto after = read_recording_state(data());
    ASSERT_TRUE(after);
    auto expected = *before;
    expected.share_id = "second";
    EXPECT_EQ(*after, expected);

    // A breadcrumb that is not valid JSON gives a parse error. A missing breadcrumb gives a read
    // error with the OS text.
    std::ofstream(breadcrumb()) << "{";
    EXPECT_EQ(error_of(set_active_share_id("x")).rfind("parse recording state: ", 0), 0u);
    fs::remove(breadcrumb());
    EXPECT_EQ(error_of(set_active_share_id("x")), "read recording state: No such file or directory (os error 2)");
}

TEST_F(ScreencaptureBackend, VersionToolAnswers) {
    const std::pair<std::string, std::optional<uint32_t>> cases[] = {
        {"echo 15.1.1", 15}, {"echo 14.6", 14},     {"printf ''", std::nullopt},
        {"echo abc", std::nullopt}, {"echo 15.0; exit 1", std::nullopt},
    };
    for (const auto& [body, expected] : cases) {
        Environment env = default_environment();
        // The fake answers only to -productVersion and otherwise exits 9. A nonzero exit discards
        // whatever it printed, as "echo 15.0; exit 1" shows.
        env.sw_vers_tool = write_script(dir_ / "sw_vers", "[ \"$*\" = -productVersion ] || exit 9\n" + body);
        ScopedEnvironment scoped(env);
        EXPECT_EQ(macos_major_version(), expected) << body;
    }
    Environment env = default_environment();
    {
        ScopedEnvironment scoped(env);
        // The default environment's tool answers 15.
        EXPECT_EQ(macos_major_version(), 15u) << "the tool beside the program: every capability is here";
    }
    env.sw_vers_tool = dir_ / "no-such-tool";
    ScopedEnvironment scoped(env);
    EXPECT_EQ(macos_major_version(), std::nullopt);
}

TEST_F(ScreencaptureBackend, RollingSegmentsBeforeVersionFifteenAreOneMovieOfTheTool) {
    // Version 14, or a version tool that fails, matches the segment_only rows without computer
    // audio: the recorder tool, not ScreenCaptureKit.
    for (const char* version : {"echo 14.6", "exit 1"}) {
        use_recording_tool(fast_);
        // Starts from the environment that use_recording_tool installed and overrides only
        // sw_vers.
        Environment env = environment();
        env.sw_vers_tool = write_script(dir_ / "sw_vers", version);
        ScopedEnvironment scoped(env);
        ASSERT_TRUE(start({.segment_only = true})) << version;
        wait_ready();
        EXPECT_EQ(read_recording_state(data())->backend, "screencapture") << version;
        ASSERT_TRUE(stop());
    }
}

TEST_F(ScreencaptureBackend, CommandTakesTheMicrophoneFromWithAudioOnlyWithoutOptions) {
    // The commands layer's data goes under the test folder.
    testing_support::ScopedEnv xdg("XDG_DATA_HOME", (dir_ / "xdg").string());
    struct Case {
        bool with_audio;
        std::optional<RecordingAudioOptions> options;
        const char* arguments;
    };
    // with_audio matters only when options are absent. Given options win: empty options give no
    // -g, and microphone = true gives -g even with with_audio false.
    const Case cases[] = {
        {true, std::nullopt, "-v -C -k -g -R10,20,300,200"},
        {false, std::nullopt, "-v -C -k -R10,20,300,200"},
        {true, RecordingAudioOptions{}, "-v -C -k -R10,20,300,200"},
        {false, RecordingAudioOptions{.microphone = true}, "-v -C -k -g -R10,20,300,200"},
    };
    for (const auto& c : cases) {
        use_recording_tool(fast_);
        ASSERT_TRUE(commands::start_video_recording(nullptr, kRegion, c.with_audio, c.options));
        wait_ready();
        // rfind(..., 0) == 0 tests that the logged arguments start with the expected prefix
        // followed by a space.
        EXPECT_EQ(read_text(dir_ / "args").rfind(std::string(c.arguments) + " ", 0), 0u) << read_text(dir_ / "args");
        EXPECT_TRUE(commands::is_video_recording());
        ASSERT_TRUE(commands::stop_video_recording());
    }
}

}  // namespace
