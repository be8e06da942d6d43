// Developer aids for the web front end: the debugger window (an ordinary window showing the front
// end's internal state) and the web inspector of the calling page. The inspector is never
// switched on for a page until that page asks for it.
//
// Threads: main thread.
#pragma once

#include <string_view>

#include "base/result.h"
#include "platform/shell/shell.h"

namespace commands {

inline constexpr std::string_view kDebuggerLabel = "debugger";

platform::shell::WindowOptions debugger_window_options();

// Gets or builds the window (an existing one keeps the size and place the user gave it), shows it
// and gives it the focus. Errors: "build debugger window: ", "show debugger window: ".
base::Status show_debugger_window_sync(const platform::shell::App& app);

// Opens the inspector of the web view labelled `webview_label` (the caller's).
// Errors: "no webview window labelled <label>", and the shell's refusals of another inspector.
base::Status open_webview_devtools(const platform::shell::App& app, std::string_view webview_label);

}  // namespace commands
