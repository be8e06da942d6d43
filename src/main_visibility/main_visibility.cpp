#include "main_visibility/main_visibility.h"

#include <cstdio>

#include "base/log_text.h"
#include "lib/main_window.h"
#include "main_visibility/controller.h"
#include "platform/shell/window_ops.h"
#include "windows/main_thread.h"

namespace main_visibility {
namespace {

using platform::shell::App;

constexpr std::string_view kNotFound = "main window not found";

Surroundings surroundings_of(const App& app) {
    return {.tray_is_recording =
                [app] {
                    auto tray = app.state<TrayView>();
                    return tray && tray->is_recording && tray->is_recording();
                },
            .publish = [app](MainVisibility visibility) { publish_visibility(app, visibility); }};
}

// Runs `body(ops, state)` on the main thread with the main window's operations; `build` says
// whether a missing main window is built again first.
template <class Body>
auto on_main_window(const App& app, bool build, Body body) -> decltype(body(std::declval<platform::shell::WindowOps&>(),
                                                                            std::declval<MainHiddenState&>())) {
    auto step = [app, build, body = std::move(body)]() mutable -> decltype(body(
                                                                   std::declval<platform::shell::WindowOps&>(),
                                                                   std::declval<MainHiddenState&>())) {
        auto state = app.state<MainHiddenState>();
        if (!state) return base::fail("main visibility state is not registered");
        const auto window = build ? lib::ensure_main_window(app) : app.window_by_label(lib::kMainWindowLabel);
        if (!window) return base::fail(kNotFound);
        auto ops = platform::shell::gtk_window_ops(app, *window);
        return body(*ops, *state);
    };
    if (app.on_main_thread()) return step();
    return windows::run_on_main_thread_sync(app, std::move(step));
}

base::Result<bool> hide_as(const App& app, HideKind kind) {
    return on_main_window(app, true, [app, kind](platform::shell::WindowOps& ops, MainHiddenState& state) {
        return hide_window(ops, state, surroundings_of(app), kind);
    });
}

}  // namespace

base::Result<bool> show_main(const App& app, bool focus) {
    return on_main_window(app, true, [app, focus](platform::shell::WindowOps& ops, MainHiddenState& state) {
        return show_window(ops, state, surroundings_of(app), focus);
    });
}

base::Result<bool> hide_main(const App& app) { return hide_as(app, HideKind::Close); }
base::Result<bool> hide_main_for_recorder(const App& app) { return hide_as(app, HideKind::ForRecorder); }
base::Result<bool> park_main_offscreen(const App& app) { return hide_as(app, HideKind::Park); }

base::Result<MainVisibility> current_visibility(const App& app) {
    return on_main_window(app, true, [](platform::shell::WindowOps& ops, MainHiddenState& state) {
        return current(state, ops);
    });
}

base::Result<bool> user_visible(const App& app) {
    auto visibility = current_visibility(app);
    if (!visibility) return std::unexpected(visibility.error());
    return *visibility == MainVisibility::Visible;
}

base::Result<bool> prepare_for_recording(const App& app) {
    return on_main_window(app, true, [app](platform::shell::WindowOps& ops, MainHiddenState& state) -> base::Result<bool> {
        if (state.is_normally_hidden_for_recorder()) return hide_window(ops, state, surroundings_of(app), HideKind::Park);
        auto visibility = current(state, ops);
        if (!visibility) return std::unexpected(visibility.error());
        return *visibility == MainVisibility::Visible;
    });
}

void restore_for_exit(const App& app) {
    (void)on_main_window(app, false, [](platform::shell::WindowOps& ops, MainHiddenState& state) -> base::Status {
        restore_window_for_exit(ops, state);
        return {};
    });
}

void publish_visibility(const App& app, MainVisibility visibility) {
    const bool visible = visibility == MainVisibility::Visible;
    if (auto tray = app.state<TrayView>(); tray && tray->set_window_visible) tray->set_window_visible(visible);
    (void)app.emit(std::string(kVisibilityEvent), base::json::Object{{"visible", visible}});
}

base::Status set_main_alpha(const App& app, platform::shell::WindowId window, double alpha) {
    auto step = [app, window, alpha]() -> base::Status {
        auto ops = platform::shell::gtk_window_ops(app, window);
        return set_main_alpha(*ops, alpha);
    };
    if (app.on_main_thread()) return step();
    return windows::run_on_main_thread_sync(app, std::move(step));
}

void on_main_window_event(App& app, platform::shell::WindowEvent& event) {
    if (auto* close = std::get_if<platform::shell::CloseRequested>(&event)) {
        close->prevent();
        if (auto hidden = hide_main(app); !hidden)
            base::log_line("[window] close hide failed: ", hidden.error());
        return;
    }
    auto state = app.state<MainHiddenState>();
    if (state && state->is_exiting()) return;
    const auto mode = state ? state->snapshot().mode : MainHiddenMode::Visible;
    if (const auto* minimized = std::get_if<platform::shell::MinimizedChanged>(&event)) {
        // The window manager's doing, not a step of ours, yet the window is out of the user's sight
        // (or back): the tray's entry must offer to show it (or to hide it again).
        if (mode == MainHiddenMode::Visible)
            publish_visibility(app, minimized->minimized ? MainVisibility::Minimized : MainVisibility::Visible);
        return;
    }
    const auto* changed = std::get_if<platform::shell::FocusChanged>(&event);
    if (!changed || !changed->focused) return;
    const auto& focus = *changed;
    if (mode == MainHiddenMode::Parked) {
        // The pointer passing over the window while it is mapped for parking (no window manager
        // holds the focus) is nobody's choice: the window stays parked.
        if (focus.by_pointer) return;
        if (auto shown = show_main(app, false); !shown) base::log_line("[window] focused restore failed: ", shown.error());
        return;  // showing published the visibility
    }
    // A window hidden by us is unmapped and cannot be focused: a focus-in for it is a late one, such
    // as the one GTK delivers when a tray menu's grab ends after its "Hide" item ran. It stays
    // hidden, and the tray keeps offering to show it.
    if (mode != MainHiddenMode::Visible) return;
    if (auto tray = app.state<TrayView>(); tray && tray->set_window_visible) tray->set_window_visible(true);
}

}  // namespace main_visibility
