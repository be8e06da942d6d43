// The main window: the web-content window labelled "main" that holds the whole front end. Built
// hidden at start-up and shown through main_visibility::show_main; built again only when it is gone.
//
// Threads: main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/shell/shell.h"

namespace lib {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kMainWindowTitle = "Mivor";
// Set to any text (also empty) it opens the blank validation page in place of the front end.
inline constexpr const char* kValidationModeVariable = "MIVOR_CAPTURE_VALIDATION_MODE";

// The start page for the variable's value (null when unset); a value that is not valid UTF-8
// counts as unset.
std::string main_start_page(const char* validation_mode);
// The window's options, reading the variable from the environment.
platform::shell::WindowOptions main_window_options();

base::Result<platform::shell::WindowId> build_main_window(const platform::shell::App& app);
// The window labelled "main", or a new one; none when building fails (written to standard error).
std::optional<platform::shell::WindowId> ensure_main_window(const platform::shell::App& app);

}  // namespace lib
