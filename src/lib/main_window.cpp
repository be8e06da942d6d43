/*
 * Builds the main window hidden, with the fetch patch script injected, camera and microphone
 * enabled and the visibility handler attached. ensure_main_window reuses the window labelled
 * "main" when there is one and builds a new one only when there is not.
 */
#include "lib/main_window.h"

#include <cstdio>
#include <cstdlib>

#include "base/log_text.h"
#include "base/utf8.h"
#include "lib/fetch_patch.h"
#include "lib/main_page.h"
#include "main_visibility/main_visibility.h"
#include "platform/shell/media_capture.h"

namespace lib {

std::string main_start_page(const char* validation_mode) {
    // Only a non-null value that is valid UTF-8 selects the blank validation page. Unset, the
    // value is null and the result is "index.html".
    if (validation_mode && base::utf8::is_valid(validation_mode)) return "index.html?validation=blank";
    return "index.html";
}

platform::shell::WindowOptions main_window_options() {
    return {.label = std::string(kMainWindowLabel),
            .url = main_start_page(std::getenv(kValidationModeVariable)),
            .title = std::string(kMainWindowTitle),
            .inner_size = platform::shell::LogicalSize{900, 600},
            .min_size = platform::shell::LogicalSize{640, 400},
            .centered = true,
            .resizable = true,
            .visible = false,
            .init_scripts = {std::string(fetch_patch_script())},
            .accept_first_mouse = true};
}

base::Result<platform::shell::WindowId> build_main_window(const platform::shell::App& app) {
    // Installed before the window exists, so the ready word from the page that is starting to load
    // cannot be missed. Calling it again on a rebuild does no harm, since it is idempotent.
    install_main_page_gate(app);
    auto window = app.create_window(main_window_options());
    if (!window) return window;
    // Without camera and microphone in the page the front end still works; the window is kept.
    (void)platform::shell::enable_media_capture(app, *window);
    // If the visibility handler cannot be attached, the build is reported as failed, because
    // main_visibility would not see this window's events.
    if (auto handled = app.on_window_event(*window, main_visibility::on_main_window_event); !handled)
        return std::unexpected(handled.error());
    return window;
}

std::optional<platform::shell::WindowId> ensure_main_window(const platform::shell::App& app) {
    // An existing window is returned as it is, without applying the options again.
    if (auto existing = app.window_by_label(kMainWindowLabel)) return existing;
    auto built = build_main_window(app);
    if (!built) {
        base::log_line("[window] failed to rebuild main window: ", built.error());
        return std::nullopt;
    }
    return *built;
}

}  // namespace lib
