// The validation scenario over the program's real services in one process: a real shell with a
// main window and a camera overlay whose page starts WebKit's fake camera, the real recorder with
// the virtual microphone (a tone playing), the real analysis. The overlay's show and hide are
// small stand-ins of the program's command bodies: off screen, out of captures, shown, told.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/json/parse.h"
#include "base/json/read.h"
#include "base/json/write.h"
#include "capture_validation/launch.h"
#include "capture_validation/task.h"
#include "capture_validation/window_steps.h"
#include "platform/capture/shareable_content.h"
#include "platform/shell/media_capture.h"
#include "platform/shell/x11_window_id.h"
#include "platform_bindings/permissions_bindings.h"
#include "support/headless_audio.h"
#include "support/shell_fixture.h"
#include "support/temp_dir.h"
#include "video/macos/control.h"
#include "windows/main_thread.h"

namespace {

namespace cv = capture_validation;
namespace fs = std::filesystem;
namespace shell = platform::shell;
using base::json::Object;
using base::json::Value;
using namespace std::chrono_literals;

// The overlay's page: on "visible" it starts the camera and reports, on hidden it stops it.
const char* kOverlayPage = R"JS(
  let stream = null;
  await ipc.listen('mivor:recorder:cam-state', async e => {
    if (!e.payload.visible) {
      if (stream) stream.getTracks().forEach(t => t.stop());
      stream = null;
      return;
    }
    try {
      stream = await navigator.mediaDevices.getUserMedia({video: true});
      const video = document.getElementById('v') || document.body.appendChild(document.createElement('video'));
      video.id = 'v';
      video.autoplay = true;
      video.muted = true;
      video.style.width = '100%';
      video.style.height = '100%';
      video.srcObject = stream;
      await ipc.emit('mivor:camera-overlay:stream-ready', {trackCount: stream.getVideoTracks().length});
    } catch (e) {
      await ipc.emit('mivor:camera-overlay:stream-error', {message: e.name + ': ' + e.message});
    }
  });
  await ipc.invoke('overlay_ready', {});
)JS";

// Runs its body through run_on_main_thread_sync and returns that body's status. The overlay is
// moved to -20000,-20000 before it is shown, so showing it maps it without putting it where the
// user can see it. Only after a successful show is it marked not shared, and only when an X11 id
// is found. The visible cam-state event the page listens for comes last, so a failed show returns
// early and the page never starts its camera.
base::Status show_overlay(const shell::App& app, const video::VideoScope&) {
    return windows::run_on_main_thread_sync(app, [&app]() -> base::Status {
        auto id = app.window_by_label(cv::kOverlayLabel);
        if (!id) return base::fail("camera-overlay window not found");
        (void)app.request(*id, shell::SetPosition{{-20000, -20000}});
        if (auto shown = app.request(*id, shell::Show{}); !shown) return shown;
        // The sharing call's result is discarded; a window with no X11 id simply stays unmarked.
        if (auto xid = shell::x11_window_id(app, *id)) (void)platform::capture::set_window_shared(*xid, false);
        (void)app.emit("mivor:recorder:cam-state", Object{{"visible", true}});
        return {};
    });
}

// Hides first and then emits visible false, on which the page stops every track and drops its
// stream. A missing window or a failed hide returns that error and skips the event.
base::Status hide_overlay(const shell::App& app) {
    return windows::run_on_main_thread_sync(app, [&app]() -> base::Status {
        auto id = app.window_by_label(cv::kOverlayLabel);
        if (!id) return base::fail("camera-overlay window not found");
        if (auto hidden = app.request(*id, shell::Hide{}); !hidden) return hidden;
        (void)app.emit("mivor:recorder:cam-state", Object{{"visible", false}});
        return {};
    });
}

// Its sleep returns at once, so any wait the services take through their sleeper costs no time; it
// is swapped in only when a case passes it.
class NoWait final : public base::Sleeper {
public:
    void sleep(std::chrono::nanoseconds) override {}
};

// The run's exit status (-1 if the task never set it) and the manifest parsed from the artifacts
// directory.
struct Outcome {
    int status = -1;
    Value manifest;
    // Gives the "name" of each entry of the manifest's "checks" array, in order. It is empty when
    // the manifest is no object or has no checks array, as after a failed read falls back to {}.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        const auto* object = manifest.object();
        const Value* checks = object ? base::json::find(*object, "checks") : nullptr;
        if (checks && checks->array())
            for (const auto& check : *checks->array()) out.push_back(*base::json::find(*check.object(), "name")->string());
        return out;
    }
    // Returns `key` of the first check named `check` as compact JSON, so strings keep their
    // quotes: a status of passed comes back as "passed" in quotes. It returns "<absent>" when the
    // key is missing and "<no check NAME>" when no check has that name.
    std::string field(const std::string& check, const std::string& key) const {
        const Value* checks = base::json::find(*manifest.object(), "checks");
        for (const auto& c : *checks->array())
            if (*base::json::find(*c.object(), "name")->string() == check) {
                const Value* value = base::json::find(*c.object(), key);
                return value ? base::json::to_compact(*value) : "<absent>";
            }
        return "<no check " + check + ">";
    }
};

// One validation run in a fresh shell; `settings` and `sleeper` as the case needs.
Outcome run_scenario_in_shell(const fs::path& artifacts, cv::LaunchSettings settings, base::Sleeper* sleeper) {
    platform_bindings::bind_permissions();
    // Every run uses this file's show and hide, whatever overlay the case's settings held.
    settings.overlay = {show_overlay, hide_overlay};
    testing_shell::ShellHarness harness;
    harness.page("/blank.html", "<!doctype html><html><body></body></html>");
    harness.page("/overlay.html", testing_shell::script_page(kOverlayPage));
    Outcome outcome;
    // Started in the setup and joined right after harness.run returns. The locals it takes by
    // reference, outcome among them, live until then.
    std::thread task;
    // The scenario starts once the overlay's page listens, as it would in a program up and running.
    std::mutex mutex;
    std::condition_variable listening;
    bool overlay_ready = false;
    // Resolves the page's invoke with null, then sets the flag under the mutex and wakes the task
    // waiting for it.
    harness.commands["overlay_ready"] = [&](shell::App&, shell::Invocation& call) {
        call.resolver.json(nullptr);
        std::lock_guard lock(mutex);
        overlay_ready = true;
        listening.notify_all();
    };
    // Runs inside the shell. Both windows are created hidden, and media capture is enabled only if
    // the overlay was created, with mock devices exactly when settings.mock_camera is set.
    harness.setups.push_back([&](shell::App& app) -> base::Status {
        (void)app.create_window({.label = cv::kMainLabel, .url = "blank.html",
                                 .inner_size = shell::LogicalSize{400, 300}, .visible = false});
        auto overlay = app.create_window({.label = cv::kOverlayLabel, .url = "overlay.html",
                                          .inner_size = shell::LogicalSize{148, 192}, .visible = false,
                                          .decorations = false, .always_on_top = true, .focused = false});
        if (overlay) (void)shell::enable_media_capture(app, *overlay, {.mock_devices = settings.mock_camera});
        // `app` is copied into the thread. wait_for gives up after 60 s with the flag still false,
        // and the scenario runs anyway.
        task = std::thread([&, app] {
            {
                std::unique_lock lock(mutex);
                listening.wait_for(lock, 60s, [&] { return overlay_ready; });
            }
            auto services = cv::program_services(app, settings);
            // The program's own sleeper stays unless the case passed one.
            if (sleeper) services.sleeper = sleeper;
            std::ostringstream err;
            outcome.status = cv::run_validation(
                [&](const fs::path& dir, std::vector<cv::Check>& checks) { return cv::run_scenario(services, dir, checks); },
                artifacts, 1, err);
            // Ends harness.run with 0 once the validation has written its manifest.
            app.exit(0);
        });
        return {};
    });
    // The tone is held in `tone` until this function returns, so it plays for the whole run.
    auto tone = testing_recorder::play_tone("mic", 120, 440);
    EXPECT_EQ(harness.run(std::chrono::seconds(150)), 0);
    task.join();
    // The manifest is read only after the task is joined. A missing file fails the expectation,
    // and "{}" is parsed so names() comes back empty.
    auto text = base::read_file(artifacts / "app-validation-manifest.json");
    EXPECT_TRUE(text.has_value()) << text.error();
    outcome.manifest = base::json::parse(text.value_or("{}")).value_or(Value(Object{}));
    return outcome;
}

// The check names a full run writes, in order. The no-camera case expects only its first nine,
// through start_region_recording.
const std::vector<std::string> kChecks = {
    "focus_mivor_app_for_screen_recording_prompt", "screen_recording_permission",
    "select_region", "focus_mivor_app_for_camera_prompt",
    "camera_permission", "mic_toggle_before_start",
    "show_mivor_app_before_recording", "hide_mivor_app_before_recording",
    "start_region_recording", "camera_permission_after_stream",
    "enable_camera_overlay_while_recording", "disable_camera_overlay_while_recording",
    "re_enable_camera_overlay_while_recording", "show_mivor_app_while_recording",
    "hide_mivor_app_while_recording", "stop_region_recording",
    "recording_audio_stream", "recording_region_dimensions",
    "camera_overlay_excluded_from_recording",
};

TEST(CaptureValidationScenario, OverlayOverTheRegionStaysOutOfTheMovieAndTheToneIsIn) {
    testing_recorder::require_headless_session();
    testing_media::TempDir dir;
    const auto run = run_scenario_in_shell(dir / "artifacts", {.mock_camera = true}, nullptr);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.names(), kChecks) << base::json::to_compact(run.manifest);
    for (const auto& name : run.names()) EXPECT_EQ(run.field(name, "status"), R"("passed")") << name;
    EXPECT_EQ(run.field("enable_camera_overlay_while_recording", "details"), R"({"trackCount":1})");
    // Matched as a substring, because the details carry other fields beside audio_signal.
    EXPECT_EQ(run.field("recording_audio_stream", "details").find(R"("audio_signal":true)") != std::string::npos, true);
}

// A failed check does not change the exit status: the run still returns 0 and lists every check,
// with only the frame check marked failed.
TEST(CaptureValidationScenario, AnOverlayLeftSharedIsCaughtByTheFrameCheck) {
    testing_recorder::require_headless_session();
    testing_media::TempDir dir;
    const auto run = run_scenario_in_shell(dir / "artifacts", {.mock_camera = true, .share_overlay = true}, nullptr);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.names(), kChecks) << base::json::to_compact(run.manifest);
    EXPECT_EQ(run.field("camera_overlay_excluded_from_recording", "status"), R"("failed")")
        << run.field("camera_overlay_excluded_from_recording", "details");
}

TEST(CaptureValidationScenario, WithoutACameraTheRunAbortsAfterStoppingItsRecording) {
    testing_recorder::require_headless_session();
    testing_media::TempDir dir;
    // No camera and no fake one: the permission answers "unsupported" (nothing to wait for), and
    // the overlay's camera cannot start.
    NoWait no_wait;
    // mock_camera false gives the overlay no device. no_wait removes any wait the services make
    // through their sleeper.
    const auto run = run_scenario_in_shell(dir / "artifacts", {.mock_camera = false}, &no_wait);
    // The abort makes run_validation return 1 and append a validation_error check after the checks
    // already run.
    EXPECT_EQ(run.status, 1);
    auto names = run.names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "validation_error");
    names.pop_back();
    // The first nine checks end with start_region_recording, so the run stopped after the
    // recording began.
    EXPECT_EQ(names, std::vector<std::string>(kChecks.begin(), kChecks.begin() + 9));
    // The page's own report ended the wait, not the time limit.
    EXPECT_NE(run.field("validation_error", "details").find("Error: "), std::string::npos)
        << run.field("validation_error", "details");
    // The recording was stopped before the abort: no recording state file is left and nothing is
    // recording.
    EXPECT_FALSE(fs::exists(dir / "artifacts/app-data/recording-state.json"));
    EXPECT_FALSE(video::macos::is_recording());
}

}  // namespace
