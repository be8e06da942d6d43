// Floating-window behaviour on top of the shell's plain windows: panels (undecorated, sticky,
// left out of taskbars and pagers, above everything), stacking levels the shell keeps itself,
// windows left out of screen captures, and the keyboard focus given to one window without bringing
// the program's other windows forward.
//
// Threads: main thread only. A window that is gone is left alone without an error.
#pragma once

#include "platform/shell/shell.h"

namespace platform::shell {

enum class PanelKind {
    // Takes keys when clicked or focused on request.
    Passive,
    // Also meant to take keys at once through focus_without_activating.
    Focusable,
};

// A UTILITY window without decorations, on every workspace, out of taskbars and pagers, that
// never takes the focus by being mapped. Nothing on X11 hides a window when the program loses the
// focus, so panels need nothing for that. Applying it again changes nothing more.
void make_panel(const App& app, WindowId window, PanelKind kind);

// The window's stacking level: windows of a higher level always stand above those of a lower one
// (0, the default, is an ordinary window). The shell restacks its own windows whenever one is
// shown, focused or given a level, since nothing does it for us without a window manager; a level
// above 0 also asks a window manager to keep the window above others (_NET_WM_STATE_ABOVE).
void set_window_level(const App& app, WindowId window, int level);
int window_level(const App& app, WindowId window);

// Marks the window as left out of screen captures (the "not shared" X property the capture
// back-ends honour), or clears the mark.
void set_excluded_from_capture(const App& app, WindowId window, bool excluded);

// Gives a visible window the keyboard input focus and raises it to the top of its level, without
// raising or activating any other window of the program.
void focus_without_activating(const App& app, WindowId window);

}  // namespace platform::shell
