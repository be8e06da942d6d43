#include "lib/dock_refresh.h"

#include "base/dirs.h"
#include "base/files.h"

namespace lib {

void refresh_macos_dock_on_upgrade(const base::Result<std::filesystem::path>& config_dir, std::string_view version,
                                   const std::function<void()>& restart_launcher) {
    if (!config_dir) return;
    const auto file = *config_dir / kLastLaunchedVersionFile;
    // A version file is a few bytes; anything large or odd is simply rewritten.
    if (auto seen = base::read_regular_file(file, 4096); seen && *seen == version) return;
    if (base::make_dirs(*config_dir)) (void)base::write_file_atomic(file, version);
    if (restart_launcher) restart_launcher();
}

}  // namespace lib
