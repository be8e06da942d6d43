/*
 * Builds the start-up smoke receipt in a fixed order. It takes the hotkey rows, has the service
 * build the signed-out and signed-in native menus from an empty state, takes the rows again, and
 * then shows the main window. The first failing step returns its error at once, and smoke_failure
 * gives the receipt for that case.
 */
#include "tray/startup_smoke.h"

namespace tray {

namespace json = base::json;

base::Result<json::Value> startup_smoke(const SmokeServices& s) {
    if (!s.hotkeys) return base::fail("global hotkey state was not initialized");
    const json::Value before = hotkey_config::rows_to_json(s.hotkeys->snapshot());
    if (auto made = s.make_native_menu(signed_out_menu(TrayStateInner{}, false, 0)); !made) return std::unexpected(made.error());
    if (auto made = s.make_native_menu(signed_in_menu(TrayStateInner{}, s.hotkeys->snapshot(), false, 0)); !made)
        return std::unexpected(made.error());
    json::Value after = hotkey_config::rows_to_json(s.hotkeys->snapshot());
    // The two snapshots are compared in their JSON form, so any binding that menu construction
    // added, removed or changed fails the check. The later snapshot is the one that goes into the
    // receipt.
    if (!(before == after)) return base::fail("native menu construction changed global hotkey bindings");
    if (auto shown = s.show_main(); !shown) return std::unexpected(shown.error());
    return json::Object{
        {"actual_login_tested", json::Value(false)},
        {"global_hotkeys", std::move(after)},
        {"global_hotkeys_unchanged", json::Value(true)},
        {"normal_setup_completed", json::Value(true)},
        {"passed", json::Value(true)},
        {"platform", json::Value("linux")},
        {"quit_dispatch", json::Value("requested_after_receipt")},
        {"signed_in_native_menu_created", json::Value(true)},
        {"signed_out_native_menu_created", json::Value(true)},
        {"version", json::Value(s.version)},
    };
}

json::Value smoke_failure(const std::string& error) {
    return json::Object{{"error", json::Value(error)}, {"passed", json::Value(false)}};
}

}  // namespace tray
