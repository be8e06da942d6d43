// Hand-over from the post-capture panel to the main window: the panel's page cannot reach the main
// window's page, so it asks the native side to make sure the main window exists (and, to open
// the mivo, is shown and focused) and then emits an event the main window's page acts on.
//
// Threads: main thread (the dispatch hands both bodies there).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/value.h"
#include "base/result.h"
#include "platform/shell/shell.h"

namespace commands {

inline constexpr std::string_view kOpenShareInMainEvent = "mivor:open-share-in-main";
inline constexpr std::string_view kDiscardShareFromHudEvent = "mivor:discard-share-from-hud";

struct OpenMivoRequest {
    std::string share_id;
    std::optional<std::string> action;
    std::optional<std::string> request_id;
    std::optional<std::string> preview_url;
};

struct DiscardMivoRequest {
    std::string share_id;
    std::optional<std::string> viewer_url;
    std::string request_id;
};

// The events' payloads: every key present (null when absent), keys in ascending byte order.
base::json::Value to_json(const OpenMivoRequest& request);
base::json::Value to_json(const DiscardMivoRequest& request);

// Shows and focuses the main window (built again when gone), then sends kOpenShareInMainEvent to the
// main page (held until it can hear it).
// Errors: show_main's text unchanged; "main window missing".
base::Status open_mivo_in_main_sync(const platform::shell::App& app, const OpenMivoRequest& request);

// Makes sure the main window exists without showing it, then sends
// kDiscardShareFromHudEvent to the main page the same way.
// Errors: "main window missing".
base::Status discard_mivo_from_hud_sync(const platform::shell::App& app, const DiscardMivoRequest& request);

}  // namespace commands
