#include "commands/floating_window.h"

#include "lib/main_window.h"

namespace commands {

platform::shell::WindowOptions floating_window_options(std::string label, std::string url, std::string title) {
    platform::shell::WindowOptions options;
    options.label = std::move(label);
    options.url = std::move(url);
    options.title = std::move(title);
    options.visible = false;
    options.transparent = true;
    options.decorations = false;
    options.always_on_top = true;
    options.focused = false;
    options.shadow = false;
    options.accept_first_mouse = true;
    return options;
}

platform::shell::WindowOptions panel_window_options(std::string label, std::string url, std::string title,
                                                    platform::shell::LogicalSize size, bool focused) {
    auto options = floating_window_options(std::move(label), std::move(url), std::move(title));
    options.inner_size = size;
    options.resizable = false;
    options.focused = focused;
    options.visible_on_all_workspaces = true;
    // A panel shown with the keyboard loses no key pressed while its page loads.
    options.hold_input_until_ready = focused;
    // In the main page's web process, which runs already: a process of its own would start
    // first (seconds on a busy machine) and hold its own memory for as long as the panel lives.
    options.share_process_with = std::string(lib::kMainWindowLabel);
    return options;
}

}  // namespace commands
