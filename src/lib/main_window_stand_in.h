// The main window as the program makes it until the window module with its visibility states
// takes over: one plain window of the front end, shown at start, shown again on a second launch.
// These three functions are the only places the rest of start-up touches the main window.
#pragma once

#include "base/result.h"
#include "platform/shell/shell.h"

namespace lib {

inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kMainTitle = "Mivor";

// Makes the "main" window at the app-content root "/" (900 × 600, centred, shown), or does
// nothing when it exists. Main thread only.
base::Status make_main_window(const platform::shell::App& app);
// Shows and focuses the main window, making it again when it is gone. Main thread only.
base::Status show_main_window(const platform::shell::App& app);
// Puts a main window that was moved out of sight back before the program ends. Main thread only.
void restore_main_window_for_exit(const platform::shell::App& app);

}  // namespace lib
