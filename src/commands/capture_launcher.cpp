/*
 * Keeps one process-wide record of launcher showings. Each show numbers a new request,
 * "launcher-N", sends it to the page and only then shows the window. A close or a choice that
 * carries an id must match that one open request, and then clears it, so only the first answer to
 * a showing acts. A choice is checked against a fixed list of leaf ids, the launcher is hidden,
 * and only then is the leaf handed to the caller's callback.
 */
#include "commands/capture_launcher.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/guarded.h"
#include "base/log_text.h"
#include "base/utf8.h"
#include "commands/floating_window.h"
#include "commands/overlay_panels.h"
#include "commands/shell_monitor_source.h"
#include "commands/window_picker.h"
#include "hotkey_config/presets.h"

namespace commands {

namespace shell = platform::shell;
namespace leaf = hotkey_config::leaf;

namespace {

// `shown` counts showings and numbers their ids; `open` holds the latest showing's id until an
// answer takes it, and is empty otherwise.
struct LauncherRequests {
    std::uint64_t shown = 0;
    std::optional<std::string> open;
};

// A function-local static, so the one record is built on first use; every access goes through
// lock().
base::Guarded<LauncherRequests>& launcher_requests() {
    static base::Guarded<LauncherRequests> requests;
    return requests;
}

// The counter is incremented first, so the first id is "launcher-1". The new id replaces any
// unanswered one, so an earlier showing's id is stale from here on.
std::string next_request_id() {
    auto requests = launcher_requests().lock();
    requests->open = "launcher-" + std::to_string(++requests->shown);
    return *requests->open;
}

// Takes the open request when `request_id` answers it.
base::Status answer_request(std::string_view request_id) {
    // The id's form is checked before the lock is taken. A malformed id fails with
    // check_request_id's text and leaves the open request untouched.
    if (auto valid = check_request_id(request_id); !valid) return valid;
    auto requests = launcher_requests().lock();
    // An empty optional never equals an id. Once an answer has cleared the request, every later id
    // is stale, even the same one.
    if (requests->open != request_id) return base::fail("stale capture launcher request `", request_id, "`");
    // Clearing makes each answer single use: a repeated click or Escape finds nothing open.
    requests->open.reset();
    return {};
}

}  // namespace

shell::WindowOptions capture_launcher_options() {
    return panel_window_options(std::string(kCaptureLauncherLabel), "index.html?overlay=capture-launcher", "New Mivo",
                                shell::LogicalSize{kCaptureLauncherWidth, kCaptureLauncherHeight}, true);
}

base::Status show_capture_launcher_for(const shell::App& app) {
    auto window = get_or_build_window(app, capture_launcher_options());
    if (!window) return base::fail("build capture launcher: ", window.error());
    (void)app.request(*window, shell::SetVisibleOnAllWorkspaces{true});
    join_all_spaces_including_fullscreen(app, *window, false);
    // A centring failure returns before a new id is issued, so the previous showing's request
    // stays open.
    if (auto placed =
            center_window_on_cursor_monitor(app, *window, "capture launcher", kCaptureLauncherWidth, kCaptureLauncherHeight);
        !placed)
        return placed;
    // The page learns the new request before the launcher can take a key: a key handled with the
    // previous showing's request id would be refused as stale.
    (void)app.emit_to(std::string(kCaptureLauncherLabel), std::string(kCaptureLauncherOpenedEvent),
                      base::json::Object{{"requestId", base::json::Value(next_request_id())}});
    // By now the id has been emitted and recorded, so if the show fails, that failed showing's id
    // is the open one.
    if (auto shown = app.request(*window, shell::Show{}); !shown)
        return base::fail("show capture launcher: ", shown.error());
    join_all_spaces_including_fullscreen(app, *window, false);
    make_panel_key_without_activating_app(app, *window);
    return {};
}

base::Status close_capture_launcher(const shell::App& app) {
    return hide_window_labelled(app, kCaptureLauncherLabel, "hide capture launcher: ");
}

base::Status close_capture_launcher(const shell::App& app, const std::optional<std::string>& request_id) {
    // Without an id the close hides the launcher unconditionally, and the open request is left as
    // it was.
    if (request_id)
        if (auto answered = answer_request(*request_id); !answered) {
            base::log_line("[launcher] a close for an earlier showing (", base::utf8::clip(*request_id),
                           ") hides nothing");
            return answered;
        }
    return close_capture_launcher(app);
}

bool is_known_capture_leaf(std::string_view id) {
    // The lookup is a linear scan of this fixed list; a new leaf needs the array's size raised
    // with it.
    static constexpr std::array<std::string_view, 15> kKnown = {
        leaf::kNewMenu,  leaf::kImageFullScreen, leaf::kImageWindow, leaf::kImageRegion, leaf::kVideo,
        leaf::kVideoWindow, leaf::kVideoRegion, leaf::kMeeting,     leaf::kVideoCamera, leaf::kAudio,
        leaf::kRecordingStop, leaf::kAppOpen,   leaf::kImport,      leaf::kImageCamera, leaf::kClipboardCreate,
    };
    return std::ranges::find(kKnown, id) != kKnown.end();
}

// Returns a copy taken under the lock: a snapshot that a later show or answer may replace.
std::optional<std::string> open_launcher_request() { return launcher_requests().lock()->open; }

base::Status trigger_capture_from_launcher(const shell::App& app, std::string_view leaf_id,
                                           const std::optional<std::string>& request_id, const FireCapture& fire) {
    // The leaf is checked before the request id, so an unknown leaf does not use up the open
    // request.
    if (!is_known_capture_leaf(leaf_id)) return base::fail("unknown capture leaf id `", base::utf8::clip(leaf_id), "`");
    if (request_id)
        if (auto answered = answer_request(*request_id); !answered) {
            base::log_line("[launcher] a choice (", leaf_id, ") for an earlier showing (",
                           base::utf8::clip(*request_id), ") starts nothing");
            return answered;
        }
    // The request is already answered when the hide runs; if hiding fails, the choice is used up
    // and nothing is fired.
    if (auto closed = close_capture_launcher(app); !closed) return closed;
    fire(app, leaf_id);
    return {};
}

}  // namespace commands
