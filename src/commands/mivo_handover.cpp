/*
 * Hands share requests to the main page. Each request becomes a JSON payload with camelCase keys
 * and is sent as an event once the main window is made sure of; opening also shows the main window
 * first.
 */
#include "commands/mivo_handover.h"

#include "lib/main_page.h"
#include "lib/main_window.h"
#include "main_visibility/main_visibility.h"

namespace commands {

namespace json = base::json;
namespace shell = platform::shell;

namespace {

base::Status emit_through_main(const shell::App& app, std::string_view event, json::Value payload) {
    // If the main window cannot be had, this fails with "main window missing" and nothing is sent.
    if (!lib::ensure_main_window(app)) return base::fail("main window missing");
    // Held for the main page until it can hear it (a page reloaded in between).
    lib::send_to_main_page(app, std::string(event), std::move(payload));
    return {};
}

}  // namespace

json::Value to_json(const OpenMivoRequest& r) {
    return json::Object{
        {"action", json::Value(r.action)},
        {"previewUrl", json::Value(r.preview_url)},
        {"requestId", json::Value(r.request_id)},
        {"shareId", json::Value(r.share_id)},
    };
}

json::Value to_json(const DiscardMivoRequest& r) {
    return json::Object{
        {"requestId", json::Value(r.request_id)},
        {"shareId", json::Value(r.share_id)},
        {"viewerUrl", json::Value(r.viewer_url)},
    };
}

base::Status open_mivo_in_main_sync(const shell::App& app, const OpenMivoRequest& request) {
    // A failure to show stops here, before any event is sent.
    if (auto shown = main_visibility::show_main(app, true); !shown) return std::unexpected(shown.error());
    return emit_through_main(app, kOpenShareInMainEvent, to_json(request));
}

base::Status discard_mivo_from_hud_sync(const shell::App& app, const DiscardMivoRequest& request) {
    return emit_through_main(app, kDiscardShareFromHudEvent, to_json(request));
}

}  // namespace commands
