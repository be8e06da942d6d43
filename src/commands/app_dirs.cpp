/*
 * Resolves the per-user data and config folders as the XDG base folder joined with the bundle id.
 * The app_ variants also create the folder; the locate_ variants only compute it.
 */
#include "commands/app_dirs.h"

#include "base/dirs.h"

namespace commands {
namespace {

base::Result<std::filesystem::path> located(std::string_view variable, std::string_view fallback) {
    auto base_dir = base::xdg_base_dir(variable, fallback);
    if (!base_dir) return std::unexpected(base_dir.error());
    return *base_dir / kBundleId;
}

base::Result<std::filesystem::path> bundle_dir(std::string_view variable, std::string_view fallback,
                                               std::string_view name) {
    auto dir = located(variable, fallback);
    // The name prefixes each error so a caller can tell which folder failed, e.g. "app_data_dir
    // unavailable: <why>".
    if (!dir) return base::fail(name, " unavailable: ", dir.error());
    // The folder is created on every call, so one removed while the program runs is made again.
    if (auto made = base::make_dirs(*dir); !made) return base::fail("create ", name, ": ", made.error());
    return dir;
}

}  // namespace

base::Result<std::filesystem::path> app_data_dir() {
    return bundle_dir("XDG_DATA_HOME", ".local/share", "app_data_dir");
}

base::Result<std::filesystem::path> locate_app_data_dir() { return located("XDG_DATA_HOME", ".local/share"); }

base::Result<std::filesystem::path> locate_app_config_dir() { return located("XDG_CONFIG_HOME", ".config"); }

base::Result<std::filesystem::path> app_config_dir() {
    return bundle_dir("XDG_CONFIG_HOME", ".config", "app_config_dir");
}

}  // namespace commands
