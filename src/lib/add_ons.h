// The shell add-ons the desktop program registers, in the order they are set up.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_context.h"
#include "base/json/value.h"
#include "base/result.h"
#include "platform/shell/shell.h"

namespace lib {

// True when MIVOR_CAPTURE_VALIDATION_MODE is present and valid UTF-8, whatever its value (the
// empty text included); absent or not UTF-8 counts as unset.
bool capture_validation_mode_set();

// What the add-ons take from the program; everything has a harmless default so tests can look at
// the order alone.
struct AddOnBindings {
    // "plugin:process|restart" (the program applies its exit rules first).
    std::function<void(const platform::shell::App&)> restart;
    // The access table's scope check for a URL the opener is asked to open.
    std::function<base::Status(const platform::shell::Caller&, std::string_view url)> url_allowed;
    // The saved window state's file; none leaves the add-on without a file (nothing kept).
    std::optional<std::filesystem::path> window_state_file;
    // The links the program was started with, for "plugin:deep-link|get_current".
    std::vector<std::string> launch_links;
    // "plugin:updater|check": null or {version, currentVersion, body, date}. Runs off the main thread.
    std::function<base::Result<base::json::Value>()> check_update;
};

// Registers the add-ons in their fixed order. The single-instance claim comes first and only
// outside capture validation: a validation run must start even beside a running mivor. Then
// desktop notifications, deep links, opening URLs and files, clipboard, process control, updater,
// dialogs and file pickers, start at login, global shortcuts, and saved window state filtered by
// tracks_window_state.
void register_add_ons(platform::shell::Builder& builder, bool validation_mode, AddOnBindings bindings = {});

// The program's bindings over its application context: the opener's scope from the capability
// table, the window state in the data folder, the first launch's links, the updater's check.
AddOnBindings program_add_on_bindings(std::shared_ptr<const app_context::AppContext> context,
                                      const std::vector<std::string>& command_line,
                                      std::function<base::Result<base::json::Value>()> check_update);

// The links among a command line's arguments (the program's path excluded): the arguments with a
// URL scheme, normalised as the deep-link announcement normalises them.
std::vector<std::string> launch_links(const std::vector<std::string>& command_line);

}  // namespace lib
