// The main window's visibility steps over one window's operations: parking, hiding, showing with
// re-centring and rollback, the visibility answered to callers and the move back before exit.
// Every failed window step answers "<step> main window failed: " and the window's own text.
//
// Threads: main thread only (the window operations are). The App-level entry points in
// main_visibility.h bring callers from other threads there.
#pragma once

#include <functional>
#include <optional>

#include "base/result.h"
#include "main_visibility/state.h"
#include "platform/shell/window_ops.h"

namespace main_visibility {

using platform::shell::WindowOps;

// What a transition tells and asks beyond the window.
struct Surroundings {
    // Whether the front end has reported a recording to the tray; empty counts as none.
    std::function<bool()> tray_is_recording;
    // Runs after every committed transition; empty tells nobody.
    std::function<void(MainVisibility)> publish;
};

// Opacity of the window: 0 transparent, 1 opaque. Failures: "read native main window failed: " and
// the shell's text.
base::Status set_main_alpha(WindowOps& window, double alpha);

// Moves the window to the parking point, transparent, click-through and shown. Answers the
// position to remember: none when the window already stood in the parked zone. A failed step is
// undone (position, opacity, click-through; failures of the undo are dropped).
base::Result<std::optional<platform::shell::PhysicalPosition>> park(WindowOps& window);
base::Status hide(WindowOps& window);

base::Result<MainVisibility> current(const MainHiddenState& state, WindowOps& window);

enum class HideKind {
    Close,        // hide_main: mode Hidden, or parked while a recording is reported
    ForRecorder,  // hide_main_for_recorder: mode HiddenForRecorder, or parked while recording
    Park,         // park_main_offscreen: always parked
};
// Answers false; nothing is committed or published after a failed step.
base::Result<bool> hide_window(WindowOps& window, MainHiddenState& state, const Surroundings& around, HideKind kind);

// Un-parks (back to the saved position, or centred on the primary monitor when the window sits in
// the parked zone with none saved), makes it opaque and clickable, un-minimises, shows and with
// `focus` focuses it, then commits Visible. A failed step rolls the window back to the visibility
// it had and answers the step's error (plus "; visibility rollback failed: " and the rollback's).
base::Result<bool> show_window(WindowOps& window, MainHiddenState& state, const Surroundings& around, bool focus);

// A parked window moves back on screen and becomes opaque and clickable; the mode stays Parked and
// nothing is shown or published. The state is marked exiting first, so a focus change that the move
// brings (the pointer now over the window) does not show it again. Failures are dropped: the program
// is ending.
void restore_window_for_exit(WindowOps& window, MainHiddenState& state);

// The centring rule, in logical pixels: half the room left on the primary monitor, never negative.
platform::shell::LogicalPosition centred_position(const platform::shell::Monitor& monitor,
                                                  platform::shell::PhysicalSize window);

}  // namespace main_visibility
