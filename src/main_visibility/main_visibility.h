// The main window's visibility for the rest of the program: one call per transition, each taking
// the application handle. Every call may come from any thread: off the main thread it is handed
// there and waited for (windows::run_on_main_thread_sync), so transitions never interleave and the
// committed mode always matches the window.
//
// Needs the managed MainHiddenState (registered at start-up); without it the calls answer
// "main visibility state is not registered". The tray's view of the window is the managed
// TrayView when one is registered; without one no recording counts as reported.
#pragma once

#include <functional>

#include "base/result.h"
#include "main_visibility/state.h"
#include "platform/shell/shell.h"

namespace main_visibility {

inline constexpr std::string_view kVisibilityEvent = "mivor:main-window-visibility";

// What the visibility states need of the tray, registered as managed state by whoever builds the
// tray. Both thread-safe.
struct TrayView {
    // True while the front end has reported a recording to the tray.
    std::function<bool()> is_recording;
    // Stores whether the main window is visible to the user.
    std::function<void(bool visible)> set_window_visible;
};

base::Result<bool> show_main(const platform::shell::App& app, bool focus);
base::Result<bool> hide_main(const platform::shell::App& app);
base::Result<bool> hide_main_for_recorder(const platform::shell::App& app);
base::Result<bool> park_main_offscreen(const platform::shell::App& app);
// True only while the window is Visible (shown, not minimised, not hidden or parked).
base::Result<bool> user_visible(const platform::shell::App& app);
base::Result<MainVisibility> current_visibility(const platform::shell::App& app);
// Moves a parked window back on screen before the program ends; the mode stays Parked. Never
// builds the window; failures are dropped.
void restore_for_exit(const platform::shell::App& app);
// Tells the tray and every listener whether the window is visible to the user.
void publish_visibility(const platform::shell::App& app, MainVisibility visibility);
base::Status set_main_alpha(const platform::shell::App& app, platform::shell::WindowId window, double alpha);

// prepare_main_window_for_recording: a window hidden for the recorder is parked (answers false);
// in every other mode nothing changes and the answer is user_visible.
base::Result<bool> prepare_for_recording(const platform::shell::App& app);

// The main window's own events: a close hides it (or parks it while recording); gaining the focus
// while parked brings it back. Main thread.
void on_main_window_event(platform::shell::App& app, platform::shell::WindowEvent& event);

}  // namespace main_visibility
