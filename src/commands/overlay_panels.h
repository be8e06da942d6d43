// Window behaviour the shell's plain windows lack, for the floating windows: panels that float on
// every workspace above everything and take keys without bringing the program forward, overlays
// kept above docks, and windows kept out of every captured pixel. Main thread only; a window that
// no longer exists (or has no native window) is left alone without an error.
#pragma once

#include "platform/shell/shell.h"

namespace commands {

// Panel stacking levels kept by the shell: panels above overlays above docks.
inline constexpr int kPanelLevel = 1000;
inline constexpr int kOverlayLevel = 25;

// A borderless, sticky, never-hidden floating panel at kPanelLevel, left out of taskbars and
// pagers. `passive` panels take keys only when clicked; focusable ones also through
// make_panel_key_without_activating_app. Applying it twice changes nothing more.
void join_all_spaces_including_fullscreen(const platform::shell::App& app, platform::shell::WindowId window,
                                          bool passive);
// Puts the window at kOverlayLevel, above docks and below panels.
void raise_above_dock(const platform::shell::App& app, platform::shell::WindowId window);
// Marks the window "not shared": screenshots, both recording back-ends and proofshot leave it out
// of the pixels while the user still sees it.
void exclude_from_screen_capture(const platform::shell::App& app, platform::shell::WindowId window);
// Gives the window the keyboard input focus and brings it to the front of its level without
// activating the program's other windows.
void make_panel_key_without_activating_app(const platform::shell::App& app, platform::shell::WindowId window);

}  // namespace commands
