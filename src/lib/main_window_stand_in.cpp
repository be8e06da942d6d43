/*
 * make_main_window builds the front-end window only when none labelled "main" exists.
 * show_main_window calls it first, so a closed window is made again, then finds the window by
 * label, shows it and focuses it. Restoring for exit has nothing to do.
 */
#include "lib/main_window_stand_in.h"

namespace lib {

namespace shell = platform::shell;

base::Status make_main_window(const shell::App& app) {
    if (app.window_by_label(kMainLabel)) return {};
    auto made = app.create_window({.label = kMainLabel,
                                   .url = "/",
                                   .title = kMainTitle,
                                   .inner_size = shell::LogicalSize{900, 600},
                                   .centered = true});
    if (!made) return base::fail("build main window: ", made.error());
    return {};
}

base::Status show_main_window(const shell::App& app) {
    // A failure to make the window is returned before the lookup.
    if (auto made = make_main_window(app); !made) return made;
    const auto window = app.window_by_label(kMainLabel);
    if (!window) return base::fail("main window not found");
    // Focus is asked for only after showing succeeds. The first failure is the one returned.
    if (auto shown = app.request(*window, shell::Show{}); !shown) return shown;
    return app.request(*window, shell::SetFocus{});
}

// Nothing moves the window out of sight yet, so there is nothing to put back.
void restore_main_window_for_exit(const shell::App&) {}

}  // namespace lib
