#include "commands/camera_overlay.h"

#include "base/json/value.h"
#include "commands/floating_window.h"
#include "commands/overlay_panels.h"
#include "platform/shell/panels.h"
#include "platform/shell/x11_window_id.h"
#include "windows/main_thread.h"

namespace commands {
namespace {

namespace shell = platform::shell;

void emit_cam_state(const shell::App& app, bool visible, std::optional<std::uint32_t> window_id = std::nullopt) {
    base::json::Object state{{"visible", visible}};
    if (window_id) state.push_back({"windowId", base::json::Value(*window_id)});
    (void)app.emit(std::string(kCamStateEvent), std::move(state));
}

// Whether `scope` records the overlay's own window (the camera leaf): then the overlay is the
// picture and stays in it.
bool records_itself(const std::optional<video::VideoScope>& scope, std::optional<std::uint32_t> window_id) {
    const auto* window = scope ? std::get_if<video::VideoScope::Window>(&scope->target) : nullptr;
    return window && window_id && window->window_id == *window_id;
}

base::Status show_step(const shell::App& app, const std::optional<video::VideoScope>& scope) {
    const auto window = app.window_by_label(kCameraOverlayLabel);
    if (!window) return base::fail(kCameraOverlayMissing);
    const auto window_id = shell::x11_window_id(app, *window);
    const bool recorded = records_itself(scope, window_id);
    if (!recorded) (void)app.request(*window, shell::SetPosition{kCameraParkPosition});
    if (recorded)
        shell::set_excluded_from_capture(app, *window, false);
    else
        exclude_from_screen_capture(app, *window);
    raise_above_dock(app, *window);
    // Parked, it stays out of the window manager's hands until the page places it: some pull a
    // window mapped off the screens back onto them, where it would show in a corner meanwhile.
    if (auto shown = app.request(*window, shell::Show{.when_placed = !recorded}); !shown) return shown;
    emit_cam_state(app, true, window_id);
    return {};
}

base::Status hide_step(const shell::App& app) {
    const auto window = app.window_by_label(kCameraOverlayLabel);
    if (!window) return base::fail(kCameraOverlayMissing);
    (void)app.eval(*window, std::string(camera_teardown_script()));
    if (auto hidden = app.request(*window, shell::Hide{}); !hidden) return hidden;
    emit_cam_state(app, false);
    return {};
}

}  // namespace

shell::WindowOptions camera_overlay_window_options() {
    auto options = floating_window_options(std::string(kCameraOverlayLabel), "index.html#/camera-overlay", "Camera overlay");
    options.inner_size = shell::LogicalSize{148, 192};
    options.min_size = shell::LogicalSize{88, 132};
    // Up to a camera's own picture size: the camera leaf records the overlay at that size.
    options.max_size = shell::LogicalSize{1920, 1920};
    options.position = shell::LogicalPosition{24, 24};
    options.resizable = true;
    // Where it is put, also on a tiling desktop, which would stretch it over a whole tile.
    options.floating = true;
    return options;
}

// Each picture lets go of its stream before the stream's tracks stop: the page's own teardown
// (web/src/views/camera-overlay/camera.ts, detachAndStop) says why.
std::string_view camera_teardown_script() {
    return R"JS((function () {
  try { window.dispatchEvent(new CustomEvent("mivor:camera-overlay:teardown")); } catch (e) {}
  try {
    var videos = document.querySelectorAll("video");
    for (var i = 0; i < videos.length; i++) {
      var video = videos[i];
      var stream = video.srcObject;
      try { video.srcObject = null; } catch (e) {}
      if (stream && typeof stream.getTracks === "function") {
        var tracks = stream.getTracks();
        for (var j = 0; j < tracks.length; j++) {
          try { tracks[j].stop(); } catch (e) {}
        }
      }
    }
  } catch (e) {}
})();)JS";
}

base::Status show_camera_overlay(const shell::App& app, const std::optional<video::VideoScope>& scope) {
    return windows::run_on_main_thread_sync(app, [app, scope] { return show_step(app, scope); });
}

base::Status hide_camera_overlay(const shell::App& app) {
    return windows::run_on_main_thread_sync(app, [app] { return hide_step(app); });
}

base::Result<bool> is_camera_overlay_visible(const shell::App& app) {
    return windows::run_on_main_thread_sync(app, [app]() -> base::Result<bool> {
        const auto window = app.window_by_label(kCameraOverlayLabel);
        if (!window) return false;
        return app.is_visible(*window);
    });
}

}  // namespace commands
