/*
 * Builds, places, shows and hides the recorder controls panel and ties it to the main window. The
 * public show and hide bodies each hand one step to the main thread and wait for it. The steps
 * reach the main window and the display only through RecorderControlsServices, which
 * recorder_controls_services fills with the program's own calls. A successful show also posts the
 * post-capture panel's early build, and a one-time listener hides the controls when their own Stop
 * arrives.
 */
#include "commands/recorder_controls.h"

#include <algorithm>
#include <iostream>

#include "base/log_text.h"
#include "base/json/value.h"
#include "commands/floating_window.h"
#include "commands/overlay_panels.h"
#include "commands/post_capture_hud.h"
#include "commands/recording.h"
#include "commands/recorder_controls_replay.h"
#include "lib/main_window.h"
#include "main_visibility/main_visibility.h"
#include "windows/main_thread.h"

namespace commands {

namespace shell = platform::shell;

shell::WindowOptions recorder_controls_window_options() {
    auto options =
        floating_window_options(std::string(kRecorderControlsLabel), "index.html#/recorder-controls", "Mivor Recorder");
    options.inner_size = shell::LogicalSize{kControlsWidth, kControlsHeight};
    options.min_size = shell::LogicalSize{kControlsWidth, kControlsHeight};
    // The width is pinned by the min and max sizes, so only the height can grow, from 198 up to
    // 1200 points.
    options.max_size = shell::LogicalSize{kControlsWidth, 1200};
    options.resizable = false;
    return options;
}

shell::LogicalPosition recorder_controls_position(const shell::Monitor& display) {
    // The monitor's physical position and size are divided by the scale to get logical points. A
    // zero or negative scale counts as 1.
    const double s = display.scale > 0 ? display.scale : 1;
    const double left = display.position.x / s, top = display.position.y / s;
    const double width = display.size.width / s, height = display.size.height / s;
    // For example, a 2x display at 0,0 that is 2880x1800 pixels gives 1440x900 points, so x =
    // (1440-432)/2 = 504 and y = 900-198-272 = 430. The max keeps the top on the display when the
    // display is too short.
    return {left + (width - kControlsWidth) * 0.5, std::max(top + height - kControlsHeight - kControlsBottomGap, top)};
}

RecorderControlsServices recorder_controls_services(const shell::App& app) {
    MainWindowSteps main{
        .ensure = [app] { return lib::ensure_main_window(app); },
        .hide_for_recorder = [app] { return main_visibility::hide_main_for_recorder(app); },
        .show = [app](bool focus) { return main_visibility::show_main(app, focus); },
        .user_visible = [app] { return main_visibility::user_visible(app); },
        .is_recorder_hidden =
            [app] {
                // A missing MainHiddenState counts as not hidden.
                auto state = app.state<main_visibility::MainHiddenState>();
                return state && state->is_recorder_hidden();
            },
    };
    return {.main = std::move(main),
            .primary_monitor = [app]() -> base::Result<std::optional<shell::Monitor>> { return app.primary_monitor(); },
            .show_panel = [app](shell::WindowId window) { return app.request(window, shell::Show{}); }};
}

void emit_main_window_visibility(const shell::App& app, const MainWindowSteps& main) {
    auto visible = main.user_visible();
    if (!visible) {
        base::log_line("[window] read main visibility failed: ", visible.error());
        return;
    }
    (void)app.emit(std::string(main_visibility::kVisibilityEvent), base::json::Object{{"visible", *visible}});
}

base::Status show_recorder_controls_step(const shell::App& app, const RecorderControlsServices& services,
                                         bool hide_main, const std::optional<std::string>& mode) {
    // The panel must already exist, because this step never builds it. A missing window fails
    // before any mode is recorded or event sent.
    const auto window = app.window_by_label(kRecorderControlsLabel);
    if (!window) return base::fail(kRecorderControlsMissing);
    // No mode means "video", and that choice later decides whether the main window is shown.
    const std::string chosen = mode.value_or(std::string(kDefaultControlsMode));
    remember_controls_configured(app, chosen);
    (void)app.emit(std::string(kControlsConfigureEvent), base::json::Object{{"mode", chosen}});

    // Every show starts from the panel's smallest size; the page grows it afterwards.
    const shell::LogicalSize size{kControlsWidth, kControlsHeight};
    (void)app.request(*window, shell::SetMinSize{size});
    (void)app.request(*window, shell::SetSize{size});
    // A failed or empty primary-monitor lookup leaves the panel where it was.
    if (auto primary = services.primary_monitor(); primary && *primary)
        (void)app.request(*window, shell::SetPosition{recorder_controls_position(**primary)});

    exclude_from_screen_capture(app, *window);
    join_all_spaces_including_fullscreen(app, *window, true);

    bool hid_main = false;
    // hide_main takes effect only when ensure yields a main window. When ensure gives none, the
    // else branch runs, so in video mode the main window is shown unfocused instead.
    if (hide_main && services.main.ensure()) {
        // A hide failure returns before the panel is shown, leaving it hidden but already
        // configured and placed.
        if (auto hidden = services.main.hide_for_recorder(); !hidden) return std::unexpected(hidden.error());
        hid_main = true;
    } else if (chosen == kDefaultControlsMode) {
        if (auto shown = services.main.show(false); !shown) return std::unexpected(shown.error());
    }

    // If the panel cannot be shown, a main window hidden here is brought back focused so the user
    // keeps a window. That restore's result is dropped, and the show's error is returned.
    if (auto shown = services.show_panel(*window); !shown) {
        if (hid_main) (void)services.main.show(true);
        return shown;
    }
    // Repeated after the show; applying it twice changes nothing more.
    join_all_spaces_including_fullscreen(app, *window, true);
    (void)app.request(*window, shell::SetFocus{});
    // The shown flag, the shown event, the clock and the visibility event come only after a
    // successful show.
    remember_controls_shown(app, true);
    (void)app.emit(std::string(kControlsShownEvent), nullptr);
    tell_controls_clock(app);
    emit_main_window_visibility(app, services.main);
    return {};
}

base::Status hide_recorder_controls_step(const shell::App& app, const RecorderControlsServices& services) {
    // A missing panel is not an error here: region overlays are still closed and the main window
    // still restored.
    if (const auto window = app.window_by_label(kRecorderControlsLabel)) {
        remember_controls_shown(app, false);
        (void)app.emit(std::string(kControlsHiddenEvent), nullptr);
        (void)app.request(*window, shell::Hide{});
    }
    windows::close_windows_with_label_prefix(app, "region-overlay");
    // Only a main window hidden for the recorder (or parked off screen) is brought back, focused.
    // Any other state of the main window is left as it is.
    if (services.main.is_recorder_hidden()) {
        if (auto shown = services.main.show(true); !shown) return std::unexpected(shown.error());
    }
    return {};
}

base::Status show_recorder_controls(const shell::App& app, bool hide_main, const std::optional<std::string>& mode) {
    // Blocks until the step returns. app, hide_main and mode are copied into the lambda because it
    // runs on the main thread.
    auto shown = windows::run_on_main_thread_sync(app, [app, hide_main, mode] {
        return show_recorder_controls_step(app, recorder_controls_services(app), hide_main, mode);
    });
    // A recording runs: its stop will show the post-capture panel. Built now, after the controls'
    // own step, its page is ready by the stop.
    if (shown) (void)app.post([app] { prepare_post_capture_hud(app); });
    return shown;
}

base::Status hide_recorder_controls(const shell::App& app, bool restore_main) {
    (void)restore_main;  // the main window's mode alone decides
    return windows::run_on_main_thread_sync(
        app, [app] { return hide_recorder_controls_step(app, recorder_controls_services(app)); });
}

namespace {
struct StopHidesControls {};
}  // namespace

void hide_controls_on_their_stop(const shell::App& app) {
    // manage fails for a second StopHidesControls, so repeated calls register the listener only
    // once.
    if (!app.manage(StopHidesControls{})) return;
    (void)app.listen_with_sender(
        kRecorderStopClickedEvent, [app](const base::json::Value&, const std::optional<std::string>& sender) {
            // Stop events from any other sender are ignored.
            if (sender != kRecorderControlsLabel) return;
            const auto controls = app.window_by_label(kRecorderControlsLabel);
            const auto main = app.window_by_label(lib::kMainWindowLabel);
            // The controls are hidden only when the main page already listens for the stop, so its
            // save flow will run. Otherwise they stay, and that flow hides them later.
            if (!controls || !main || !app.page_listens(*main, kRecorderStopClickedEvent)) {
                base::log_line("[recorder] the controls' stop came before the main page listens: the controls stay");
                return;
            }
            base::log_line("[recorder] the controls' stop: the controls go now, the main page saves the recording");
            // Sets the same flag and sends the same event as a normal hide. Region overlays and
            // the main window are left alone here.
            remember_controls_shown(app, false);
            (void)app.emit(std::string(kControlsHiddenEvent), nullptr);
            (void)app.request(*controls, shell::Hide{});
        });
}

}  // namespace commands
