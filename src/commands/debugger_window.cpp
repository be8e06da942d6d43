#include "commands/debugger_window.h"

#include "commands/shell_monitor_source.h"

namespace commands {

namespace shell = platform::shell;

shell::WindowOptions debugger_window_options() {
    return shell::WindowOptions{
        .label = std::string(kDebuggerLabel),
        .url = "index.html?debugger=1",
        .title = "Mivor Debugger",
        .inner_size = shell::LogicalSize{1080, 760},
        .min_size = shell::LogicalSize{760, 520},
        .resizable = true,
        .visible = false,
        .accept_first_mouse = true,
    };
}

base::Status show_debugger_window_sync(const shell::App& app) {
    auto window = get_or_build_window(app, debugger_window_options());
    if (!window) return base::fail("build debugger window: ", window.error());
    if (auto shown = app.request(*window, shell::Show{}); !shown) return base::fail("show debugger window: ", shown.error());
    (void)app.request(*window, shell::SetFocus{});
    return {};
}

base::Status open_webview_devtools(const shell::App& app, std::string_view webview_label) {
    // Each window holds exactly one web view under the window's own label.
    const auto window = app.window_by_label(webview_label);
    if (!window) return base::fail("no webview window labelled ", webview_label);
    // Refused when too many inspectors are open, or the display has no room for its process.
    return app.open_inspector(*window);
}

}  // namespace commands
