#pragma once

#include <filesystem>
#include <optional>

namespace telemetry {

// The log directory, $XDG_STATE_HOME/mivor (default ~/.local/state/mivor),
// created with its parents on every call; none when neither variable locates a
// home or the directory cannot be created.
std::optional<std::filesystem::path> mivor_log_dir();

}  // namespace telemetry
