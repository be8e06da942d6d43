// Start at login, the freedesktop way: an autostart entry
// ($XDG_CONFIG_HOME/autostart/com.tarnwick.mivor.desktop) that the desktop session starts when
// the user logs in. Plain file work, safe on any thread.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace tray {

// Where the entry lives; fails when neither XDG_CONFIG_HOME nor HOME says where the user's
// configuration is.
base::Result<std::filesystem::path> autostart_file();

// The entry for the program at `executable`, which is quoted as the desktop-entry format wants.
std::string autostart_entry(const std::filesystem::path& executable);

// The entry exists and the desktop is not told to skip it (Hidden=true or
// X-GNOME-Autostart-enabled=false). A missing entry is "not enabled", never a failure.
base::Result<bool> autostart_enabled(const std::filesystem::path& file);
// Writes the entry (atomically, making the folder), or removes it; removing a missing entry
// succeeds.
base::Status enable_autostart(const std::filesystem::path& file, const std::filesystem::path& executable);
base::Status disable_autostart(const std::filesystem::path& file);

}  // namespace tray
