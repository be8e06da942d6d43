// Where the program keeps its per-user data and settings.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace commands {

inline constexpr const char* kBundleId = "com.tarnwick.mivor";

// $XDG_DATA_HOME/com.tarnwick.mivor (default ~/.local/share/…), created with
// its parents on every call. Errors: "app_data_dir unavailable: " + why the
// base folder is unknown, "create app_data_dir: " + the system's error.
// Thread-safe.
base::Result<std::filesystem::path> app_data_dir();

// Where app_data_dir lies, without creating it; the error says why the base folder is unknown.
// For start-up steps that only tidy what is already there.
base::Result<std::filesystem::path> locate_app_data_dir();

// $XDG_CONFIG_HOME/com.tarnwick.mivor (default ~/.config/…), created likewise,
// with the texts "app_config_dir unavailable: " and "create app_config_dir: ".
base::Result<std::filesystem::path> app_config_dir();

// Where app_config_dir lies, without creating it; the error says why the base folder is unknown
// (no "app_config_dir unavailable: " prefix): for settings files that word their own errors.
base::Result<std::filesystem::path> locate_app_config_dir();

}  // namespace commands
