#include "telemetry/log_dir.h"

#include "base/dirs.h"

namespace telemetry {

std::optional<std::filesystem::path> mivor_log_dir() {
    // Without HOME there is no log: the account's home may not be the session's to write in.
    auto base = base::xdg_base_dir("XDG_STATE_HOME", ".local/state", false);
    if (!base) return std::nullopt;
    const auto dir = *base / "mivor";
    if (!base::make_dirs(dir)) return std::nullopt;
    return dir;
}

}  // namespace telemetry
