/*
 * Reads, writes and removes the login autostart entry under the XDG configuration folder.
 * autostart_entry builds the file text with the executable path quoted. enable_autostart makes the
 * folder and writes that text through write_file_atomic. autostart_enabled scans an existing file
 * line by line for the two keys that switch it off.
 */
#include "tray/autostart.h"

#include <sstream>
#include <system_error>

#include "base/dirs.h"
#include "base/files.h"
#include "base/settings_file.h"

namespace tray {

namespace fs = std::filesystem;

base::Result<fs::path> autostart_file() {
    auto config = base::xdg_base_dir("XDG_CONFIG_HOME", ".config");
    if (!config) return std::unexpected(config.error());
    return *config / "autostart" / "com.tarnwick.mivor.desktop";
}

std::string autostart_entry(const fs::path& executable) {
    // Inside a quoted Exec argument, ", `, $ and \ are escaped with a backslash; the entry's own
    // string escaping then doubles each backslash.
    std::string quoted = "\"";
    for (char c : executable.string()) {
        // Each special character gets two backslashes and then itself. A path /a$b becomes
        // "/a\\$b" in the file, which string unescaping turns into \$ and the Exec quoting then
        // into $.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
        quoted += c;
    }
    quoted += '"';
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Mivor\n"
           "Comment=Screen and audio recorder\n"
           "Exec=" + quoted + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

base::Result<bool> autostart_enabled(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        // With ec given, exists reports errors there instead of throwing, and such an error fails
        // rather than reading as disabled.
        if (ec) return base::fail("read ", file.string(), ": ", ec.message());
        return false;
    }
    auto text = base::read_settings_file(file, base::kStateFileCap);
    if (!text) return std::unexpected(text.error());
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        // A trailing carriage return is dropped so an entry saved with CRLF line ends still
        // matches the keys exactly.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

base::Status enable_autostart(const fs::path& file, const fs::path& executable) {
    if (auto made = base::make_dirs(file.parent_path()); !made)
        return base::fail("create ", file.parent_path().string(), ": ", made.error());
    if (auto written = base::write_file_atomic(file, autostart_entry(executable), 0644); !written)
        return base::fail("write ", file.string(), ": ", written.error());
    return {};
}

base::Status disable_autostart(const fs::path& file) {
    if (auto removed = base::remove_file_if_exists(file); !removed)
        return base::fail("remove ", file.string(), ": ", removed.error());
    return {};
}

}  // namespace tray
