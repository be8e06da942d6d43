// The launcher refresh after an upgrade: the configuration folder remembers which version last
// started, and a different (or no) version asks the desktop's launcher to pick up the new icon.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.h"

namespace lib {

inline constexpr const char* kLastLaunchedVersionFile = "last_launched_version";

// `config_dir` is where the configuration folder lies (commands::locate_app_config_dir), or why
// it could not be located, in which case nothing happens. When the file holds exactly `version`
// (no trimming: a trailing newline differs) nothing happens; otherwise the folder is created,
// the file rewritten with exactly `version`, and `restart_launcher` called without waiting for
// it. Every failure is ignored: the refresh is a courtesy.
void refresh_macos_dock_on_upgrade(const base::Result<std::filesystem::path>& config_dir, std::string_view version,
                                   const std::function<void()>& restart_launcher);

}  // namespace lib
