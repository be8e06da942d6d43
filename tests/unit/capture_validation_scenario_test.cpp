// The validation scenario against scripted windows, permissions and recorder: the checks of a full
// run in order, each abort with its text and the checks before it, the camera wait's polling, and
// a recording stopped when the run aborts while it records.
#include <gtest/gtest.h>

#include <fstream>

#include "base/json/write.h"
#include "capture_validation/scenario.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace {

namespace cv = capture_validation;
namespace json = base::json;
using namespace std::chrono_literals;

// Records each wait and moves the scenario's clock by it.
class RecordingSleeper final : public base::Sleeper {
public:
    // Each wait is kept to the millisecond for the expected sleep lists and also moves the shared
    // ManualClock, so the scenario sees time pass by exactly what it slept, plus whatever
    // show_camera_and_wait adds directly.
    void sleep(std::chrono::nanoseconds d) override {
        slept.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
        clock.advance(d);
    }
    std::vector<std::chrono::milliseconds> slept;
    testing_media::ManualClock clock;
};

// Holds the scripted answers each service gives and records in calls the order in which the
// scenario touches windows, recorder and analysis; services() binds lambdas to this object, so a
// Script must outlive any run that uses them.
struct Script {
    testing_media::TempDir dir;
    RecordingSleeper sleeper;
    std::vector<std::string> calls;
    bool screen_access = true;
    std::vector<capture::macos::MonitorInfo> monitors;
    // Reads past the end of the list keep getting the last entry, so a single answer serves the
    // request and every read.
    std::vector<std::string> camera_answers = {"granted"};  // request, then each read
    size_t camera_reads = 0;
    base::Status start_result, show_result_second;
    bool show_fails = false;
    bool recording = false;
    bool hide_fails_after_stop = false;
    std::chrono::milliseconds show_takes{0};  // on the scenario's clock
    cv::StillClock still_clock{};             // as the analysis got it

    // One primary 1440x900 monitor by default; the abort test flips is_primary to make the monitor
    // lookup fail.
    Script() {
        capture::macos::MonitorInfo m;
        m.id = 1, m.name = "Built-in Display", m.width = 1440, m.height = 900, m.is_primary = true;
        monitors = {m};
    }

    cv::ScenarioServices services() {
        cv::ScenarioServices s;
        s.set_main_visible = [this](bool v) {
            calls.push_back(v ? "show main" : "hide main");
            return base::Status{};
        };
        s.focus_main = [this] {
            calls.push_back("focus main");
            return base::Status{};
        };
        s.request_screen_capture_access = [this] { return screen_access; };
        s.list_monitors = [this]() -> base::Result<std::vector<capture::macos::MonitorInfo>> { return monitors; };
        s.request_camera = [this] { return camera_answers.at(0); };
        // camera_reads is incremented before indexing, so read n takes entry n, clamped to the
        // last entry when the list is shorter.
        s.camera_status = [this] {
            ++camera_reads;
            return camera_answers.at(std::min(camera_reads, camera_answers.size() - 1));
        };
        s.start_recording = [this](const std::filesystem::path& data, const video::VideoScope& scope,
                                   const video::RecordingAudioOptions& audio) -> base::Status {
            const auto& r = std::get<video::VideoScope::Region>(scope.target);
            calls.push_back("start " + data.filename().string() + " " + std::to_string(r.x) + "," + std::to_string(r.y) +
                            " " + std::to_string(r.w) + "x" + std::to_string(r.h) + (audio.microphone ? " mic" : ""));
            // Only a successful start sets recording, which hide_camera_overlay and the
            // abort-while-recording test read.
            if (start_result) recording = true;
            return start_result;
        };
        s.stop_recording = [this]() -> base::Result<video::macos::VideoStopInfo> {
            calls.push_back("stop");
            recording = false;
            // The 11 bytes written match size_bytes, and the run's copy of this file is later
            // compared against the same text.
            const auto movie = dir / "recorded.mov";
            std::ofstream(movie) << "movie bytes";
            return video::macos::VideoStopInfo{.path = movie.string(), .size_bytes = 11, .duration_ms = 7000};
        };
        s.show_camera_and_wait = [this](const video::VideoScope&) -> base::Result<json::Value> {
            calls.push_back("show camera");
            // The show's duration is added to the scenario clock without a sleep, so it shifts the
            // still times but never appears in the slept list.
            sleeper.clock.advance(show_takes);
            if (show_fails) return base::fail("camera overlay stream not ready within 6s");
            return json::Value(json::Object{{"deviceLabel", json::Value("Mock camera")}});
        };
        s.camera_overlay_logical_size = []() -> base::Result<std::pair<double, double>> { return std::pair{148.0, 192.0}; };
        s.hide_camera_overlay = [this]() -> base::Status {
            calls.push_back("hide camera");
            // With hide_fails_after_stop, only a hide issued after stop fails; hides while
            // recording still succeed.
            if (hide_fails_after_stop && !recording) return base::fail("camera-overlay window not found");
            return {};
        };
        s.analyze = [this](const std::filesystem::path& movie, const cv::Region& region, std::vector<cv::Check>& checks,
                           double w, double h, const cv::StillClock& times) -> base::Status {
            // Keeps the clock the analysis was given, so StillsFollowTheScenariosClock can compare
            // it.
            still_clock = times;
            calls.push_back("analyze " + movie.filename().string() + " " + std::to_string(region.w) + " " +
                            std::to_string(int(w)) + "x" + std::to_string(int(h)));
            // The analysis appends its own check, the seventeenth entry after the scenario's
            // sixteen.
            checks.push_back(cv::passed("recording_audio_stream", json::Object{}, movie));
            return {};
        };
        s.sleeper = &sleeper;
        s.clock = &sleeper.clock;
        return s;
    }

    std::vector<std::string> names(const std::vector<cv::Check>& checks) {
        std::vector<std::string> out;
        // Failed checks get a suffix so one list comparison covers both names and outcomes.
        for (const auto& c : checks) out.push_back(c.name + (c.status == cv::CheckStatus::Failed ? " (failed)" : ""));
        return out;
    }
};

TEST(CaptureValidationScenario, AFullRunRecordsSixteenChecksThenTheAnalysis) {
    Script script;
    script.hide_fails_after_stop = true;  // ignored at the end
    // An older copy already sits where the recording is copied; the run has to replace it, as the
    // later read of "movie bytes" shows.
    std::ofstream(script.dir / cv::kRecordingCopyName) << "an older copy";
    std::vector<cv::Check> checks;
    auto run = cv::run_scenario(script.services(), script.dir.path(), checks);
    ASSERT_TRUE(run) << run.error();
    // The first sixteen names come from the scenario in run order; the last comes from analyze.
    EXPECT_EQ(script.names(checks),
              (std::vector<std::string>{"focus_mivor_app_for_screen_recording_prompt", "screen_recording_permission",
                                        "select_region", "focus_mivor_app_for_camera_prompt", "camera_permission",
                                        "mic_toggle_before_start", "show_mivor_app_before_recording",
                                        "hide_mivor_app_before_recording", "start_region_recording",
                                        "camera_permission_after_stream", "enable_camera_overlay_while_recording",
                                        "disable_camera_overlay_while_recording", "re_enable_camera_overlay_while_recording",
                                        "show_mivor_app_while_recording", "hide_mivor_app_while_recording",
                                        "stop_region_recording", "recording_audio_stream"}));
    // The start's 400,210 640x480 is the 640x480 region centred on the 1440x900 monitor:
    // (1440-640)/2 = 400 and (900-480)/2 = 210; the analysis gets the copied movie, the region
    // width 640 and the overlay's 148x192 points.
    EXPECT_EQ(script.calls,
              (std::vector<std::string>{"show main", "focus main", "show main", "hide main", "start app-data 400,210 640x480 mic",
                                        "show camera", "hide camera", "show camera", "show main", "hide main", "stop",
                                        "hide camera", "show main", "analyze camera-toggle-region-with-mic.mov 640 148x192"}));
    // With shows taking no time these six waits add up to 7.5 s, the same stop time the still
    // clock reports in the first case of StillsFollowTheScenariosClock.
    EXPECT_EQ(script.sleeper.slept, (std::vector<std::chrono::milliseconds>{700ms, 2300ms, 1200ms, 2300ms, 500ms, 500ms}));
    // The monitor keeps its own member order, while selected_region is written with its keys
    // sorted.
    EXPECT_EQ(json::to_compact(checks[2].details),
              R"({"monitor":{"id":1,"name":"Built-in Display","x":0,"y":0,"width":1440,"height":900,"scale_factor":1.0,"is_primary":true},)"
              R"("selected_region":{"h":480,"w":640,"x":400,"y":210}})");
    // The enable check carries the value show_camera_and_wait returned, unchanged.
    EXPECT_EQ(json::to_compact(checks[10].details), R"({"deviceLabel":"Mock camera"})");
    const auto copy = script.dir / cv::kRecordingCopyName;
    // Only the stop check names an artifact: the copy, with the recorder's source path, size and
    // duration beside it.
    EXPECT_EQ(json::to_compact(checks[15].details),
              R"({"artifact_path":")" + copy.string() + R"(","duration_ms":7000,"size_bytes":11,"source_path":")" +
                  (script.dir / "recorded.mov").string() + R"("})");
    EXPECT_EQ(checks[15].artifact, copy.string());
    for (size_t i = 0; i < 15; ++i) EXPECT_EQ(checks[i].artifact, std::nullopt) << i;
    std::ifstream in(copy);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "movie bytes");
    // The run creates app-data under the artifact dir, the same name start_recording received.
    EXPECT_TRUE(std::filesystem::is_directory(script.dir / "app-data"));
}

TEST(CaptureValidationScenario, AbortsWithTheirTextsAndTheChecksBeforeThem) {
    {
        Script s;
        s.screen_access = false;
        std::vector<cv::Check> checks;
        // A denied screen permission ends the run after the focus check, with a failed check whose
        // details hold the status in lower case.
        EXPECT_EQ(cv::run_scenario(s.services(), s.dir.path(), checks).error(), "screen recording permission is Denied");
        EXPECT_EQ(s.names(checks), (std::vector<std::string>{"focus_mivor_app_for_screen_recording_prompt",
                                                             "screen_recording_permission (failed)"}));
        EXPECT_EQ(json::to_compact(checks[1].details).find(R"("status":"denied")") != std::string::npos, true);
    }
    {
        Script s;
        // With no primary monitor the run stops after the two screen checks; no select_region
        // check is added, failed or not.
        s.monitors[0].is_primary = false;
        std::vector<cv::Check> checks;
        EXPECT_EQ(cv::run_scenario(s.services(), s.dir.path(), checks).error(), "no primary monitor returned");
        EXPECT_EQ(checks.size(), 2u);
    }
    {
        Script s;
        // A single "restricted" answers both the request and every read.
        s.camera_answers = {"restricted"};
        std::vector<cv::Check> checks;
        EXPECT_EQ(cv::run_scenario(s.services(), s.dir.path(), checks).error(), "camera permission is Restricted");
        EXPECT_EQ(s.names(checks).back(), "camera_permission (failed)");
    }
    {
        Script s;
        // A failed start adds no check of its own: the error gets a prefix and the last check is
        // the hide before recording.
        s.start_result = base::fail("A recording is already in progress");
        std::vector<cv::Check> checks;
        EXPECT_EQ(cv::run_scenario(s.services(), s.dir.path(), checks).error(),
                  "start region recording: A recording is already in progress");
        EXPECT_EQ(s.names(checks).back(), "hide_mivor_app_before_recording");
    }
    {
        Script s;
        std::vector<cv::Check> checks;
        std::ofstream(s.dir / "file") << "x";
        // The artifact dir would sit under a regular file, so creating it fails before any check;
        // rfind with position 0 returning 0 tests the prefix.
        EXPECT_EQ(cv::run_scenario(s.services(), s.dir / "file" / "sub", checks).error().rfind("create artifact dir: ", 0), 0u);
        EXPECT_TRUE(checks.empty());
    }
}

TEST(CaptureValidationScenario, AnAbortWhileRecordingStopsTheRecording) {
    Script s;
    // The first overlay show fails after the recording started; the run returns the show's text
    // unprefixed, then stops the recording and hides the overlay, in that order.
    s.show_fails = true;
    std::vector<cv::Check> checks;
    EXPECT_EQ(cv::run_scenario(s.services(), s.dir.path(), checks).error(), "camera overlay stream not ready within 6s");
    EXPECT_EQ(s.names(checks).back(), "start_region_recording");
    EXPECT_FALSE(s.recording);
    EXPECT_EQ(s.calls.back(), "hide camera");
    EXPECT_EQ(s.calls[s.calls.size() - 2], "stop");
}

TEST(CaptureValidationScenario, TheCameraWaitPollsAnUndecidedStatus) {
    Script s;
    // The request answers not_determined and reads 1 to 3 get entries 1 to 3, so granted arrives
    // on the third read after three 500 ms waits.
    s.camera_answers = {"not_determined", "not_determined", "not_determined", "granted"};
    EXPECT_EQ(cv::wait_for_camera_permission(s.services()), "granted");
    EXPECT_EQ(s.sleeper.slept, (std::vector<std::chrono::milliseconds>{500ms, 500ms, 500ms}));

    Script never;
    // A status that never decides is read 40 times with a 500 ms wait before each, 20 s in all,
    // and the last answer is returned as it is.
    never.camera_answers = {"not_determined"};
    EXPECT_EQ(cv::wait_for_camera_permission(never.services()), "not_determined");
    EXPECT_EQ(never.sleeper.slept.size(), 40u);
    EXPECT_EQ(never.camera_reads, 40u);

    Script decided;
    // A decided answer from the request returns at once, with no wait.
    decided.camera_answers = {"denied"};
    EXPECT_EQ(cv::wait_for_camera_permission(decided.services()), "denied");
    EXPECT_TRUE(decided.sleeper.slept.empty());
}

// The stills sit in the middle of each overlay state as the scenario's clock saw it, so an
// overlay that takes 3 s to report its stream still has its "on" still inside the time it was on
// (a fixed 2.2 s would fall before it was even shown).
TEST(CaptureValidationScenario, StillsFollowTheScenariosClock) {
    // With 3 s shows the first still is unchanged, the second and third move by 3 s and the fourth
    // and the stop by 6 s: one shift for each of the two shows made during the recording.
    const struct {
        std::chrono::milliseconds show_takes;
        cv::StillTimes since_start;
        double stop;
    } cases[] = {
        {0ms, {0.35, 1.85, 3.6, 5.35}, 7.5},
        {3000ms, {0.35, 4.85, 6.6, 11.35}, 13.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.show_takes.count());
        Script script;
        script.show_takes = c.show_takes;
        std::vector<cv::Check> checks;
        ASSERT_TRUE(cv::run_scenario(script.services(), script.dir.path(), checks));
        // Each still is compared to within 1e-9 and labelled with its frame role on failure.
        for (std::size_t i = 0; i < c.since_start.size(); ++i)
            EXPECT_NEAR(script.still_clock.since_start[i], c.since_start[i], 1e-9) << cv::kFrames[i].role;
        EXPECT_NEAR(script.still_clock.stop, c.stop, 1e-9);
    }
}

// The movie ends at the stop; one that began late moves every still earlier by as much. The "off"
// still is always the first picture: the only moment certain to come before the first show.
TEST(CaptureValidationScenario, StillsArePlacedFromTheMoviesEnd) {
    // The clock from the 3 s case of the previous test, stopping at 13.5 s.
    const cv::StillClock clock{.since_start = {0.35, 4.85, 6.6, 11.35}, .stop = 13.5};
    const struct {
        std::optional<double> movie_seconds;
        cv::StillTimes expected;
    } cases[] = {
        {13.5, {0.0, 4.85, 6.6, 11.35}},   // began as the start returned; "off" is the first picture
        {13.8, {0.0, 5.15, 6.9, 11.65}},   // last picture held 0.3 s past the stop
        {12.9, {0.0, 4.25, 6.0, 10.75}},   // 0.6 s late: the first still at the movie's start
        {std::nullopt, {0.35, 4.85, 6.6, 11.35}},
    };
    // Each case's shift is the movie length minus 13.5 (0, +0.3 and -0.6 s) and moves the last
    // three stills, while the first is pinned to 0.0; without a length the clock's times pass
    // through unchanged, 0.35 included.
    for (const auto& c : cases) {
        const auto times = cv::movie_still_times(clock, c.movie_seconds);
        for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], c.expected[i], 1e-9) << i;
    }
    // An empty clock falls back to the fixed times whatever the movie length.
    EXPECT_EQ(cv::movie_still_times({}, 9.0), cv::kFixedStillTimes) << "no clock: the fixed times";
}

}  // namespace
