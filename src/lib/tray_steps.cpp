/*
 * Wires the tray into the program. build_program_tray hands tray::build small adapters onto the
 * program's own capture, main-window and main-page calls, and refresh_tray redraws whatever tray
 * is already managed.
 */
#include "lib/tray_steps.h"

#include "lib/fire_capture.h"
#include "lib/main_page.h"
#include "lib/main_window.h"

namespace lib {

base::Status build_program_tray(const platform::shell::App& app, const tray::Desktop& desktop) {
    auto built = tray::build(app, {
        .desktop = desktop,
        .fire_capture = [](const platform::shell::App& a, const std::string& leaf) { fire_capture(a, leaf); },
        .ensure_main_window = [](const platform::shell::App& a) { return ensure_main_window(a).has_value(); },
        .send_to_main = [](const platform::shell::App& a, std::string_view event) {
            send_to_main_page(a, std::string(event), nullptr);
        },
    });
    if (!built) return base::fail("build tray: ", built.error());
    // A tray not found after a successful build is passed over without failing the step.
    if (auto made = tray::find(app)) tray::set_window_visible(*made, true);
    return {};
}

void refresh_tray(const platform::shell::App& app) {
    if (auto made = tray::find(app)) tray::refresh(*made);
}

}  // namespace lib
