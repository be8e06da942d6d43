/*
 * Thin wrappers that turn the floating-window behaviours the commands need into shell calls: a
 * panel kind plus kPanelLevel, kOverlayLevel for overlays, exclusion from capture, and focus
 * without activation. Each one passes fixed values, and the passive flag picks the panel kind.
 */
#include "commands/overlay_panels.h"

#include "platform/shell/panels.h"

namespace commands {

namespace shell = platform::shell;

void join_all_spaces_including_fullscreen(const shell::App& app, shell::WindowId window, bool passive) {
    shell::make_panel(app, window, passive ? shell::PanelKind::Passive : shell::PanelKind::Focusable);
    shell::set_window_level(app, window, kPanelLevel);
}

void raise_above_dock(const shell::App& app, shell::WindowId window) {
    shell::set_window_level(app, window, kOverlayLevel);
}

void exclude_from_screen_capture(const shell::App& app, shell::WindowId window) {
    shell::set_excluded_from_capture(app, window, true);
}

void make_panel_key_without_activating_app(const shell::App& app, shell::WindowId window) {
    shell::focus_without_activating(app, window);
}

}  // namespace commands
