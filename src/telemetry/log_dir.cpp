#include "telemetry/log_dir.h"

#include "base/dirs.h"

namespace telemetry {

std::optional<std::filesystem::path> mivor_log_dir() {
    auto base = base::xdg_base_dir("XDG_STATE_HOME", ".local/state");
    if (!base) return std::nullopt;
    const auto dir = *base / "mivor";
    if (!base::make_dirs(dir)) return std::nullopt;
    return dir;
}

}  // namespace telemetry
