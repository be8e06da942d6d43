#include "capture_validation/launch.h"

#include <chrono>
#include <iostream>
#include <thread>
#include <utility>

#include "capture/macos/target_listing.h"
#include "capture_validation/launch_rules.h"
#include "capture_validation/recording_analysis.h"
#include "capture_validation/task.h"
#include "capture_validation/window_steps.h"
#include "base/seam.h"
#include "permissions/commands.h"
#include "platform/capture/shareable_content.h"
#include "platform/shell/media_capture.h"
#include "platform/shell/x11_window_id.h"
#include "video/macos/start.h"
#include "video/macos/stop.h"
#include "windows/main_thread.h"

namespace capture_validation {
namespace {

namespace shell = platform::shell;

// How far in from the region's top-right corner the overlay sits, in points: where the frame
// check looks for it.
constexpr double kOverlayInset = 16.0;
constexpr const char* kOverlayPlaceEvent = "mivor:camera-overlay:place";

// Puts the shown overlay over the region's top-right corner, and with the test setting makes it
// shared again. Main thread.
base::Status place_over_region(const shell::App& app, const video::VideoScope& scope, bool share) {
    const auto* region = std::get_if<video::VideoScope::Region>(&scope.target);
    auto id = app.window_by_label(kOverlayLabel);
    if (!region || !id) return {};
    auto scale = app.scale_factor(*id);
    auto size = app.outer_size(*id);
    if (!scale || !size) return {};
    const double width = double(size->width) / *scale;
    const shell::LogicalPosition corner{double(region->x) + double(region->w) - kOverlayInset - width,
                                        double(region->y) + kOverlayInset};
    if (auto moved = app.request(*id, shell::SetPosition{corner}); !moved) return moved;
    if (!share) return {};
    auto xid = shell::x11_window_id(app, *id);
    if (!xid) return base::fail("camera-overlay window has no X11 window");
    return platform::capture::set_window_shared(*xid, true);
}

// The overlay's page moves itself into the corner of the area it was last told about.
base::Status tell_overlay_region(const shell::App& app, const video::VideoScope::Region& region) {
    return app.emit(kOverlayPlaceEvent, base::json::Object{{"x", base::json::Value(double(region.x))},
                                                          {"y", base::json::Value(double(region.y))},
                                                          {"w", base::json::Value(double(region.w))},
                                                          {"h", base::json::Value(double(region.h))}});
}

std::string camera_status(const LaunchSettings& settings) {
    // WebKit's fake camera needs nobody's consent, and the machine's permission says nothing of it.
    if (settings.mock_camera) return "granted";
    const auto report = permissions::check_permissions(permissions::bound_environment(), permissions::shared_probe_cache());
    return std::string(permissions::json_name(report.camera));
}

void use_mock_camera(const shell::App& app) {
    for (const char* label : {kOverlayLabel, kMainLabel})
        if (auto id = app.window_by_label(label))
            (void)shell::enable_media_capture(app, *id, {.mock_devices = true});
}

// The overlay's page must hear a show: a page still loading would miss it and the run would fail
// on the time limit. Waits at most 30 s, then goes on (and the show says what failed). Answers at
// once when the page listens already.
void wait_for_overlay_page(const shell::App& app) {
    for (int tries = 0; tries < 300; ++tries) {
        auto listens = windows::run_on_main_thread_sync(app, [&app] {
            auto id = app.window_by_label(kOverlayLabel);
            return id && app.page_listens(*id, "mivor:recorder:cam-state");
        });
        if (!listens || *listens) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace

bool mock_camera_asked() { return env_bytes(kCameraVariable) == std::optional<std::string>("mock"); }

LaunchSettings launch_settings_from_environment(OverlayCommands overlay) {
    return {.overlay = std::move(overlay),
            .mock_camera = mock_camera_asked(),
            .share_overlay = env_bytes(kShareOverlayVariable).has_value()};
}

ScenarioServices program_services(const shell::App& app, const LaunchSettings& settings) {
    ScenarioServices s;
    s.set_main_visible = [app](bool visible) { return set_main_visible(app, visible); };
    s.focus_main = [app] { return focus_main(app); };
    s.request_screen_capture_access = [] {
        return permissions::request_screen_recording_permission(permissions::bound_environment()) ==
               permissions::PermissionStatus::Granted;
    };
    s.list_monitors = []() -> base::Result<std::vector<capture::macos::MonitorInfo>> {
        auto monitors = capture::macos::list_monitors();
        if (!monitors) return base::fail(monitors.error().text());
        return std::move(*monitors);
    };
    s.request_camera = [settings] {
        if (settings.mock_camera) return std::string("granted");
        return std::string(permissions::json_name(permissions::request_camera_permission(permissions::bound_environment())));
    };
    s.camera_status = [settings] { return camera_status(settings); };
    s.start_recording = [](const std::filesystem::path& data_dir, const video::VideoScope& scope,
                           const video::RecordingAudioOptions& audio) {
        return video::macos::start_with_stream_failure_handler(data_dir, scope, audio);
    };
    s.stop_recording = [] { return video::macos::stop(); };
    s.show_camera_and_wait = [app, settings](const video::VideoScope& scope) -> base::Result<base::json::Value> {
        // Over the region, where the frame check looks, as soon as it is shown: its page would
        // move it there only once the picture plays, seconds later on a slow machine, and the
        // scenario's timeline counts from the show.
        const ShowOverlay show = [settings](const shell::App& on, const video::VideoScope& target) -> base::Status {
            if (auto shown = base::call_seam(settings.overlay.show, "camera overlay", on, target); !shown)
                return shown;
            return windows::run_on_main_thread_sync(
                on, [&] { return place_over_region(on, target, settings.share_overlay); });
        };
        // The overlay's page loads while the steps before the first show run.
        wait_for_overlay_page(app);
        // Where the page puts itself once its picture plays: the same corner.
        if (const auto* region = std::get_if<video::VideoScope::Region>(&scope.target))
            (void)windows::run_on_main_thread_sync(app, [&] { return tell_overlay_region(app, *region); });
        auto ready = show_camera_and_wait(app, scope, show);
        if (!ready) return ready;
        // Placed again in case the page moved it elsewhere meanwhile.
        if (auto placed = windows::run_on_main_thread_sync(
                app, [&] { return place_over_region(app, scope, settings.share_overlay); });
            !placed)
            return std::unexpected(placed.error());
        return ready;
    };
    s.camera_overlay_logical_size = [app] { return camera_overlay_logical_size(app); };
    s.hide_camera_overlay = [app, settings] { return base::call_seam(settings.overlay.hide, "camera overlay", app); };
    s.analyze = analyze_recording;
    return s;
}

void spawn_if_requested(const shell::App& app, runtime::Runtime& runtime, const LaunchSettings& settings) {
    if (!validation_requested(env_bytes(kModeVariable))) return;
    const auto folder = artifacts_folder(env_bytes(kArtifactDirVariable), unix_millis(std::chrono::system_clock::now()));
    const auto started_at_ms = unix_millis(std::chrono::system_clock::now());
    if (settings.mock_camera) use_mock_camera(app);
    // Detached: nobody waits for the run; it ends the program itself.
    (void)runtime.spawn_blocking([app, folder, started_at_ms, settings] {
        const ScenarioServices services = program_services(app, settings);
        const int status = run_validation(
            [&](const std::filesystem::path& dir, std::vector<Check>& checks) { return run_scenario(services, dir, checks); },
            folder, started_at_ms, std::cerr);
        app.exit(status);
    });
}

}  // namespace capture_validation
