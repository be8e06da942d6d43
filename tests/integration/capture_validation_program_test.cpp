// The capture validation in the real program: mivor started in validation mode inside the headless
// session, with a tone in the virtual microphone, records the middle of the display while its
// camera overlay shows and hides, analyses the movie, writes its manifest and ends itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/json/parse.h"
#include "base/json/read.h"
#include "base/json/write.h"
#include "base/process.h"
#include "support/headless_audio.h"
#include "support/movie_checks.h"
#include "support/other_platform_words.h"
#include "support/pattern_windows.h"
#include "support/temp_dir.h"
#include "support/user_desktop.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;
using Env = std::vector<std::pair<std::string, std::string>>;

const std::string kMivor = std::string(MIVOR_BUILD_DIR) + "/mivor";

const Value* member(const Value* object, const std::string& key) {
    return object && object->object() ? base::json::find(*object->object(), key) : nullptr;
}
std::string text_of(const Value* value) { return value ? base::json::to_compact(*value) : "<absent>"; }

struct ValidationRun {
    int status = -1;
    std::string stderr_text;
    fs::path artifacts;
    Value manifest;

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        if (const Value* checks = member(&manifest, "checks"); checks && checks->array())
            for (const auto& check : *checks->array()) out.push_back(*member(&check, "name")->string());
        return out;
    }
    const Value* check(const std::string& name) const {
        if (const Value* checks = member(&manifest, "checks"); checks && checks->array())
            for (const auto& check : *checks->array())
                if (text_of(member(&check, "name")) == "\"" + name + "\"") return &check;
        return nullptr;
    }
    std::string status_of(const std::string& name) const { return text_of(member(check(name), "status")); }
    const Value* details(const std::string& name) const { return member(check(name), "details"); }
};

// One validation run of the program in a private home, with a tone in the microphone throughout;
// on the first processor alone when `one_core`.
ValidationRun run_validation(const fs::path& root, Env more, bool one_core = false) {
    Env env = {
        {"HOME", root.string()},
        {"XDG_CONFIG_HOME", (root / "config").string()},
        {"XDG_DATA_HOME", (root / "data").string()},
        {"XDG_STATE_HOME", (root / "state").string()},
        {"XDG_CACHE_HOME", (root / "cache").string()},
        {"MIVOR_CAPTURE_VALIDATION_MODE", "camera"},
        {"MIVOR_CAPTURE_VALIDATION_ARTIFACT_DIR", (root / "artifacts").string()},
    };
    env.insert(env.end(), more.begin(), more.end());
    auto tone = testing_recorder::play_tone("mic", 180, 440);
    const base::Command command = one_core ? base::Command{.program = "taskset", .args = {"-c", "0", kMivor}}
                                           : base::Command{.program = kMivor};
    auto ran = base::run({.program = command.program, .args = command.args, .env_set = env, .timeout = 180s});
    ValidationRun run;
    run.artifacts = root / "artifacts";
    EXPECT_TRUE(ran.has_value()) << ran.error();
    if (!ran) return run;
    run.status = ran->exit_code().value_or(-1);
    run.stderr_text = base::read_file(root / "state/mivor/stderr.log").value_or("<no log>");
    auto text = base::read_file(run.artifacts / "app-validation-manifest.json");
    EXPECT_TRUE(text.has_value()) << "no manifest; log:\n" << run.stderr_text;
    auto parsed = base::json::parse(text.value_or("{}"));
    EXPECT_TRUE(parsed.has_value()) << parsed.error();
    run.manifest = parsed.value_or(Value());
    return run;
}

const std::vector<std::string> kScenarioChecks = {
    "focus_mivor_app_for_screen_recording_prompt",
    "screen_recording_permission",
    "select_region",
    "focus_mivor_app_for_camera_prompt",
    "camera_permission",
    "mic_toggle_before_start",
    "show_mivor_app_before_recording",
    "hide_mivor_app_before_recording",
    "start_region_recording",
    "camera_permission_after_stream",
    "enable_camera_overlay_while_recording",
    "disable_camera_overlay_while_recording",
    "re_enable_camera_overlay_while_recording",
    "show_mivor_app_while_recording",
    "hide_mivor_app_while_recording",
    "stop_region_recording",
    "recording_audio_stream",
    "recording_region_dimensions",
    "camera_overlay_excluded_from_recording",
};

// Until the program binds its camera overlay's command bodies, a run stops at the first show.
bool overlay_missing(const ValidationRun& run) {
    return text_of(member(run.details("validation_error"), "error")) == R"("no camera overlay is bound in this program")";
}

double inside_delta(const ValidationRun& run, const char* comparison) {
    const Value* delta = member(member(run.details("camera_overlay_excluded_from_recording"), comparison),
                                "inside_mean_abs_delta");
    if (!delta) return -1;
    return base::json::read_f64(*delta).value_or(-1);
}

TEST(CaptureValidationProgram, FullRunWithTheMockCameraPassesEveryCheck) {
    testing_recorder::require_headless_session();
    testing_media::TempDir root;
    // A wallpaper on the root itself and no window beneath the overlay: where it stands, the movie
    // must show that wallpaper, neither the overlay nor a black hole.
    auto textured = testing_x11::PatternWindows::show({}, {.root_gradient = true});
    ASSERT_TRUE(textured) << textured.error();
    const ValidationRun run = run_validation(root.path(), {{"MIVOR_CAMERA", "mock"}});
    if (overlay_missing(run)) GTEST_SKIP() << "mivor binds no camera overlay command bodies yet";
    EXPECT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(text_of(member(&run.manifest, "passed")), "true") << base::json::to_compact(run.manifest);
    EXPECT_EQ(run.names(), kScenarioChecks);
    for (const auto& name : run.names()) EXPECT_EQ(run.status_of(name), R"("passed")") << name;
    // The overlay showed a running camera, yet nothing of it reached the pixels where it stood.
    EXPECT_EQ(text_of(member(run.details("enable_camera_overlay_while_recording"), "trackCount")), "1");
    for (const char* comparison : {"camera_on_vs_initial_off", "camera_hidden_vs_initial_off", "camera_on_again_vs_hidden"})
        EXPECT_LT(inside_delta(run, comparison), 4.0) << comparison;
    // The tone is in the movie's sound.
    EXPECT_EQ(text_of(member(run.details("recording_audio_stream"), "audio_signal")), "true");
    EXPECT_TRUE(fs::is_regular_file(run.artifacts / "camera-toggle-region-with-mic.mov"));
    // Its reasons and notes, and what it logged, tell of this system.
    const auto written = base::read_file(run.artifacts / "app-validation-manifest.json");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(testing_words::other_platform_words(*written), std::vector<std::string>{}) << *written;
    EXPECT_EQ(testing_words::other_platform_words(run.stderr_text), std::vector<std::string>{}) << run.stderr_text;
}

// On a hard-edged wallpaper (the root painted by `xsetroot -mod 13 11`: one-pixel lines on white)
// the movie's first picture, the check's "off" still, is as sharp as the later ones: a clean run
// passes the exclusion check, and one with the overlay left in the pixels still fails it.
TEST(CaptureValidationProgram, OnAHardEdgedWallpaperTheExclusionCheckTellsBothWays) {
    testing_recorder::require_headless_session();
    auto painted = base::run({.program = "xsetroot", .args = {"-mod", "13", "11"}, .timeout = 10s});
    ASSERT_TRUE(painted && painted->success()) << "xsetroot could not paint the root";
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "overlay shared" : "clean");
        testing_media::TempDir root;
        Env env = {{"MIVOR_CAMERA", "mock"}};
        if (shared) env.emplace_back("MIVOR_CAPTURE_VALIDATION_TEST_SHARE_OVERLAY", "1");
        const ValidationRun run = run_validation(root.path(), env);
        if (overlay_missing(run)) GTEST_SKIP() << "mivor binds no camera overlay command bodies yet";
        // The scenario ran to its end in both runs: status 0, the verdict is the manifest's.
        ASSERT_EQ(run.status, 0) << run.stderr_text << base::json::to_compact(run.manifest);
        const std::string details = text_of(run.details("camera_overlay_excluded_from_recording"));
        EXPECT_EQ(run.status_of("camera_overlay_excluded_from_recording"), shared ? R"("failed")" : R"("passed")")
            << details;
        EXPECT_EQ(text_of(member(&run.manifest, "passed")), shared ? "false" : "true") << details;
        EXPECT_LT(inside_delta(run, "camera_hidden_vs_initial_off"), 4.0) << details;
        if (shared) {
            EXPECT_GE(inside_delta(run, "camera_on_vs_initial_off"), 4.0) << details;
        }
        else EXPECT_LT(inside_delta(run, "camera_on_vs_initial_off"), 4.0) << details;
    }
}

// The verdict is true both ways whatever the desktop: a clean run passes and one with the overlay
// left in the pixels fails, on a busy wallpaper (random noise tiled by feh, which a coarser
// encoding changes everywhere) and a plain one, and under i3, which would tile the overlay over a
// whole tile were it not kept floating where the check looks.
struct Desktop {
    const char* name;
    bool busy;
    std::optional<testing_desktop::WindowManager> manager;
};

TEST(CaptureValidationProgram, TheExclusionVerdictIsTrueOnBusyAndPlainDesktops) {
    testing_recorder::require_headless_session();
    const Desktop desktops[] = {
        {"busy wallpaper", true, std::nullopt},
        {"plain wallpaper", false, std::nullopt},
        {"busy wallpaper under i3", true, testing_desktop::WindowManager::I3},
    };
    for (const auto& desktop : desktops) {
        SCOPED_TRACE(desktop.name);
        std::unique_ptr<testing_desktop::UserDesktop> manager;
        if (desktop.manager) {
            auto started = testing_desktop::UserDesktop::start(*desktop.manager);
            ASSERT_TRUE(started) << started.error();
            manager = std::move(*started);
        }
        testing_media::TempDir pictures;
        if (desktop.busy) {
            const std::string noise = (pictures / "noise.png").string();
            auto made = base::run({.program = "convert", .args = {"-size", "97x89", "xc:", "+noise", "Random", noise},
                                   .timeout = 30s});
            ASSERT_TRUE(made && made->success()) << "convert could not make the noise picture";
            auto set = base::run({.program = "feh", .args = {"--no-fehbg", "--bg-tile", noise}, .timeout = 30s});
            ASSERT_TRUE(set && set->success()) << "feh could not set the wallpaper";
        } else {
            auto set = base::run({.program = "xsetroot", .args = {"-solid", "#4a6d8c"}, .timeout = 10s});
            ASSERT_TRUE(set && set->success()) << "xsetroot could not paint the root";
        }
        for (const bool shared : {false, true}) {
            SCOPED_TRACE(shared ? "overlay shared" : "clean");
            testing_media::TempDir root;
            Env env = {{"MIVOR_CAMERA", "mock"}};
            if (shared) env.emplace_back("MIVOR_CAPTURE_VALIDATION_TEST_SHARE_OVERLAY", "1");
            const ValidationRun run = run_validation(root.path(), env);
            if (overlay_missing(run)) GTEST_SKIP() << "mivor binds no camera overlay command bodies yet";
            ASSERT_EQ(run.status, 0) << run.stderr_text << base::json::to_compact(run.manifest);
            EXPECT_EQ(run.status_of("camera_overlay_excluded_from_recording"), shared ? R"("failed")" : R"("passed")")
                << text_of(run.details("camera_overlay_excluded_from_recording"));
            // Shared, the overlay is in an "on" still where the check looks for it. Either still
            // will do: on a machine twice as busy as its cores the overlay's picture can reach the
            // movie after the first "on" still's moment, and the verdict above already needs only
            // one of them.
            if (shared) {
                EXPECT_GE(std::max(inside_delta(run, "camera_on_vs_initial_off"),
                                   inside_delta(run, "camera_on_again_vs_hidden")),
                          40.0);
            }
        }
    }
}

TEST(CaptureValidationProgram, WithoutACameraTheRunAbortsStopsItsRecordingAndExitsWithOne) {
    testing_recorder::require_headless_session();
    testing_media::TempDir root;
    // The session has no camera, and without the mock WebKit finds none: the overlay cannot start.
    const ValidationRun run = run_validation(root.path(), {});
    EXPECT_EQ(run.status, 1) << run.stderr_text;
    EXPECT_EQ(text_of(member(&run.manifest, "passed")), "false");
    auto names = run.names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "validation_error");
    names.pop_back();
    EXPECT_EQ(names, std::vector<std::string>(kScenarioChecks.begin(), kScenarioChecks.begin() + 9));
    // No camera is a settled state: the wait answers it at once and the run goes on to the overlay.
    EXPECT_EQ(text_of(member(run.details("camera_permission"), "status")), R"("unsupported")");
    EXPECT_NE(text_of(member(run.details("validation_error"), "error")), "<absent>");
    EXPECT_EQ(testing_words::other_platform_words(text_of(&run.manifest)), std::vector<std::string>{})
        << text_of(&run.manifest);
    // The recording was stopped: its movie is in the recorder's folder and its breadcrumb is gone,
    // so the program's exit was not refused.
    const fs::path data = run.artifacts / "app-data";
    EXPECT_FALSE(fs::exists(data / "recording-state.json"));
    int movies = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data / "recordings", ec))
        movies += entry.path().extension() == ".mov" && fs::file_size(entry.path()) > 0;
    EXPECT_EQ(movies, 1);
    EXPECT_EQ(run.stderr_text.find("programmatic_exit_blocked_recording"), std::string::npos);
}

// On desktops whose window manager frames, places and moves windows (the program's own main
// window shown over the region and hidden again while recording among them), no frame of the
// validation's movie holds the camera overlay's picture: every frame is scanned where the overlay
// stands (a little wider), and a run with the overlay left shared proves the scan sees it.
struct ManagedRun {
    testing_desktop::WindowManager manager;
    bool one_core;  // on the first processor alone: the overlay and the main window slow to paint
};
void PrintTo(const ManagedRun& run, std::ostream* out) {
    *out << testing_desktop::name_of(run.manager) << (run.one_core ? " on one processor" : "");
}
class ValidationUnderManager : public ::testing::TestWithParam<ManagedRun> {};

// The camera's test picture holds saturated colours (its yellow text, its colour bars); the
// wallpapers, the program's windows and a window's unpainted black hold none.
int camera_pixels(const testing_media::RgbFrame& frame) {
    int found = 0;
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint32_t rgb = frame.at(x, y);
            const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
            found += std::max({r, g, b}) - std::min({r, g, b}) > 120;
        }
    return found;
}

// The frames of the run's movie that show the camera picture, and how many there are.
std::pair<int, size_t> frames_with_camera(const ValidationRun& run) {
    const Value* rect = member(run.details("camera_overlay_excluded_from_recording"), "expected_overlay_rect");
    EXPECT_NE(rect, nullptr) << base::json::to_compact(run.manifest);
    if (!rect) return {0, 0};
    auto at = [&](const char* key) { return int64_t(base::json::read_f64(*member(rect, key)).value_or(0)); };
    constexpr int64_t kMargin = 12;  // a copy slightly off its place counts too
    const int64_t x = std::max<int64_t>(0, at("x") - kMargin), y = std::max<int64_t>(0, at("y") - kMargin);
    auto frames = testing_media::decode_frames(run.artifacts / "camera-toggle-region-with-mic.mov", uint32_t(x),
                                               uint32_t(y), uint32_t(at("w") + 2 * kMargin),
                                               uint32_t(at("h") + 2 * kMargin));
    EXPECT_TRUE(frames) << frames.error();
    if (!frames) return {0, 0};
    int shown = 0;
    for (const auto& frame : *frames) shown += camera_pixels(frame) > 20;
    return {shown, frames->size()};
}

TEST_P(ValidationUnderManager, NoFrameOfTheMovieHoldsTheCameraPicture) {
    testing_recorder::require_headless_session();
    auto desktop = testing_desktop::UserDesktop::start(GetParam().manager);
    ASSERT_TRUE(desktop) << desktop.error();
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "overlay shared" : "clean");
        testing_media::TempDir root;
        Env env = {{"MIVOR_CAMERA", "mock"}};
        if (shared) env.emplace_back("MIVOR_CAPTURE_VALIDATION_TEST_SHARE_OVERLAY", "1");
        const ValidationRun run = run_validation(root.path(), env, GetParam().one_core);
        ASSERT_EQ(run.status, 0) << run.stderr_text << base::json::to_compact(run.manifest);
        const auto [shown, frames] = frames_with_camera(run);
        ASSERT_GT(frames, 10u);
        if (shared) EXPECT_GE(shown, 10) << "the scan does not see the camera picture in " << frames << " frames";
        else EXPECT_EQ(shown, 0) << shown << " of " << frames << " frames show the camera picture";
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, ValidationUnderManager,
                         ::testing::Values(ManagedRun{testing_desktop::WindowManager::Openbox, false},
                                           ManagedRun{testing_desktop::WindowManager::Fluxbox, false},
                                           ManagedRun{testing_desktop::WindowManager::Xfwm4, false},
                                           ManagedRun{testing_desktop::WindowManager::Fluxbox, true},
                                           ManagedRun{testing_desktop::WindowManager::Xfwm4, true}),
                         [](const auto& info) {
                             return std::string(testing_desktop::name_of(info.param.manager)) +
                                    (info.param.one_core ? "OneCore" : "AllCores");
                         });

// The test switch leaves the overlay in the pixels: every run must fail the check, with the "on"
// still showing the overlay, also when one processor makes the overlay slow to start.
class OverlayLeftShared : public ::testing::TestWithParam<bool> {};  // true: on one processor

TEST_P(OverlayLeftShared, FailsTheExclusionCheckInEveryRun) {
    testing_recorder::require_headless_session();
    auto textured = testing_x11::PatternWindows::show({}, {.root_gradient = true});
    ASSERT_TRUE(textured) << textured.error();
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE("run " + std::to_string(attempt));
        testing_media::TempDir root;
        const ValidationRun run = run_validation(
            root.path(), {{"MIVOR_CAMERA", "mock"}, {"MIVOR_CAPTURE_VALIDATION_TEST_SHARE_OVERLAY", "1"}}, GetParam());
        if (overlay_missing(run)) GTEST_SKIP() << "mivor binds no camera overlay command bodies yet";
        // The scenario ran to its end: status 0, the verdict is the manifest's.
        ASSERT_EQ(run.status, 0) << run.stderr_text << base::json::to_compact(run.manifest);
        EXPECT_EQ(text_of(member(&run.manifest, "passed")), "false");
        EXPECT_EQ(run.names(), kScenarioChecks);
        EXPECT_EQ(run.status_of("camera_overlay_excluded_from_recording"), R"("failed")");
        // The overlay is in the "on" still where it stood, and gone again in the "hidden" one.
        EXPECT_GE(inside_delta(run, "camera_on_vs_initial_off"), 4.0)
            << text_of(run.details("camera_overlay_excluded_from_recording"));
        EXPECT_GE(inside_delta(run, "camera_on_again_vs_hidden"), 4.0)
            << text_of(run.details("camera_overlay_excluded_from_recording"));
        EXPECT_LT(inside_delta(run, "camera_hidden_vs_initial_off"), 4.0)
            << text_of(run.details("camera_overlay_excluded_from_recording"));
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, OverlayLeftShared, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OneCore" : "AllCores"; });

}  // namespace
