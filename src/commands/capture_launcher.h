// The capture launcher: a focusable floating panel, centred on the display under the pointer,
// from which the user picks a capture preset. It takes the keyboard without bringing the program
// forward and is hidden again once a choice comes back.
//
// Every show opens a new launcher request: its id goes to the launcher's page with
// kCaptureLauncherOpenedEvent and a choice may carry it back, so a second click on a launcher
// already answered (or a page left from an earlier show) fires nothing.
//
// Threads: main thread (show and trigger through the dispatch's hand-off).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/shell/shell.h"

namespace commands {

inline constexpr std::string_view kCaptureLauncherLabel = "capture-launcher";
inline constexpr std::string_view kCaptureLauncherOpenedEvent = "mivor:capture-launcher:opened";
inline constexpr double kCaptureLauncherWidth = 430, kCaptureLauncherHeight = 650;

platform::shell::WindowOptions capture_launcher_options();

// Gets or builds the launcher, centres it on the display under the pointer, shows it and makes it
// key without activating the program; its page learns the new request id before the showing.
// Errors: "build capture launcher: ", "show capture launcher: " with the cause; the centring
// helper's texts with the label "capture launcher".
base::Status show_capture_launcher_for(const platform::shell::App& app);

// Hides the launcher (never closes it). Error: "hide capture launcher: " with the cause.
base::Status close_capture_launcher(const platform::shell::App& app);
// The page's close of one showing: with its request id, only while that showing is open, which
// the close answers. A second Escape the page handles after the first one hid the launcher, on a
// busy machine, would otherwise hide the launcher the user has opened again since. Errors:
// check_request_id's texts, "stale capture launcher request `…`" (nothing hidden), and those above.
base::Status close_capture_launcher(const platform::shell::App& app, const std::optional<std::string>& request_id);

// The capture leaf ids a page may ask for; anything else is refused before it reaches a script.
bool is_known_capture_leaf(std::string_view leaf_id);

// The request id of the launcher's latest show, until a choice answers it.
std::optional<std::string> open_launcher_request();

using FireCapture = std::function<void(const platform::shell::App&, std::string_view leaf_id)>;

// Checks the choice (a known leaf id; the request id, when given, that of the open launcher
// request), hides the launcher and hands the leaf id to `fire`. Errors: "unknown capture leaf id
// `…`", check_request_id's texts, "stale capture launcher request `…`", and those of
// close_capture_launcher; nothing is fired after any of them.
base::Status trigger_capture_from_launcher(const platform::shell::App& app, std::string_view leaf_id,
                                           const std::optional<std::string>& request_id, const FireCapture& fire);

}  // namespace commands
