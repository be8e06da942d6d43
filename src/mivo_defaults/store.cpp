/*
 * Locates, reads and writes the recording defaults file, and quotes paths for error texts. `load`
 * and `set_mivo_defaults` both go through `config_path`, which creates the configuration folder
 * before it names the file. `set_mivo_defaults` puts the record into the `Store` before touching
 * the disk, so `get_mivo_defaults` returns the new record even when the write then fails.
 */
#include "mivo_defaults/store.h"

#include <cstdio>

#include "base/dirs.h"
#include "base/files.h"
#include "base/settings_file.h"

namespace mivo_defaults {
namespace fs = std::filesystem;

base::Result<fs::path> config_path(const base::Result<fs::path>& config_dir) {
    if (!config_dir) return base::fail("resolve config dir: ", config_dir.error());
    // The folder is created on the read path too, so `load` can leave an empty configuration
    // folder behind.
    if (auto made = base::make_dirs(*config_dir); !made) return base::fail("create config dir: ", made.error());
    return *config_dir / kFileName;
}

MivoDefaults load(const base::Result<fs::path>& config_dir) {
    const auto file = config_path(config_dir);
    if (!file) return {};
    const auto bytes = base::read_settings_file(*file, kFileCap);
    if (!bytes) return {};
    // A parse failure falls back to the default-constructed record without reporting anything, the
    // same as an unusable folder or an unreadable file.
    return parse_defaults(*bytes).value_or(MivoDefaults{});
}

MivoDefaults get_mivo_defaults(Store& store) { return store.get(); }

base::Status set_mivo_defaults(Store& store, const base::Result<fs::path>& config_dir, MivoDefaults defaults) {
    // The text is built before `defaults` is moved into the store, because after the move
    // `defaults` can no longer be serialised.
    const std::string text = file_text(defaults);
    store.replace(std::move(defaults));
    const auto file = config_path(config_dir);
    // The folder error is passed on as it is, keeping config_path's own prefixes.
    if (!file) return std::unexpected(file.error());
    if (auto written = base::write_settings_file(*file, text); !written)
        return base::fail("write ", quoted_path(*file), ": ", written.error());
    return {};
}

std::string quoted_path(const fs::path& path) {
    std::string out = "\"";
    for (const char c : path.native()) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u{%x}", byte);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

}  // namespace mivo_defaults
