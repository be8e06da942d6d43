/*
 * Recording-flow window commands that forward to main_visibility; set_main_window_visible shows
 * the main window when true and hides it for the recorder when false.
 */
#include "commands/main_window.h"

#include "main_visibility/main_visibility.h"

namespace commands {

base::Result<bool> is_main_window_visible_for_recording(const platform::shell::App& app) {
    return main_visibility::user_visible(app);
}

base::Result<bool> prepare_main_window_for_recording(const platform::shell::App& app) {
    return main_visibility::prepare_for_recording(app);
}

base::Result<bool> set_main_window_visible(const platform::shell::App& app, bool visible) {
    if (visible) return main_visibility::show_main(app, false);
    return main_visibility::hide_main_for_recorder(app);
}

}  // namespace commands
