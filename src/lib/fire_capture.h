// Hands a capture the user picked (tray menu, global shortcut, capture launcher) to the front end
// in the main window, or opens the capture launcher for "mivo.new_menu".
//
// Threads: main thread. Nothing to answer: outcomes are written to standard error.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/shell/shell.h"

namespace lib {

// Opens the capture launcher; registered as managed state by whoever builds the launcher window.
struct CaptureLauncher {
    std::function<base::Status(const platform::shell::App&)> show;
};

// The script run in the main web view: the id passed as a JSON string, so quotes and backslashes
// arrive intact.
std::string capture_script(std::string_view leaf_id);

void fire_capture(const platform::shell::App& app, std::string_view leaf_id);

}  // namespace lib
