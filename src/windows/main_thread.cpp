/*
 * Closes families of overlay windows by label: each close_* entry runs
 * close_windows_with_label_prefix through run_on_main_thread_sync, which requests a close for
 * every matching window not already closing.
 */
#include "windows/main_thread.h"

#include <string>

namespace windows {

void close_windows_with_label_prefix(const platform::shell::App& app, std::string_view prefix) {
    // For "region-overlay" this matches "region-overlay-2" but not "region-overlays".
    const std::string family = std::string(prefix) + "-";
    for (auto& window : app.windows()) {
        if (window.closing) continue;
        if (window.label == prefix || window.label.starts_with(family))
            (void)app.request(window.id, platform::shell::Close{});
    }
}

base::Status close_region_selection(const platform::shell::App& app) {
    return run_on_main_thread_sync(app, [app] { close_windows_with_label_prefix(app, "region-overlay"); });
}

base::Status close_monitor_selection(const platform::shell::App& app) {
    return run_on_main_thread_sync(app, [app] { close_windows_with_label_prefix(app, "monitor-overlay"); });
}

}  // namespace windows
