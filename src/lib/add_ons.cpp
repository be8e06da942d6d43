/*
 * Builds the shell add-ons the desktop program installs, and the bindings they draw on. Two
 * add-ons are made here: deep links, which answers only get_current from the links captured at
 * launch, and the updater, which only checks. register_add_ons installs these among the platform's
 * own add-ons in a fixed order. program_add_on_bindings fills AddOnBindings from the application
 * context, the data folder and the command line.
 */
#include "lib/add_ons.h"

#include <cstdlib>
#include <thread>

#include "app_context/capabilities.h"
#include "base/utf8.h"
#include "commands/app_dirs.h"
#include "deeplink/deeplink.h"
#include "lib/window_state_filter.h"
#include "platform/shell/dialog_add_on.h"
#include "platform/shell/notifications.h"
#include "platform/shell/opener.h"
#include "platform/shell/process_add_on.h"
#include "platform/shell/window_state.h"

namespace lib {
namespace {

namespace shell = platform::shell;

shell::AddOn deep_link_add_on(std::vector<std::string> links) {
    // Returning false leaves any command but get_current unanswered by this add-on; with no launch
    // links the answer is null rather than an empty array.
    return {.name = "deep-link", .command = [links = std::move(links)](shell::App&, std::string_view name, shell::Invocation& call) {
                if (name != "get_current") return false;
                if (links.empty()) return call.resolver.json(nullptr), true;
                base::json::Array all(links.begin(), links.end());
                call.resolver.json(std::move(all));
                return true;
            }};
}

// Updates are installed by the start-up gate; pages may only ask whether one exists.
shell::AddOn updater_add_on(std::function<base::Result<base::json::Value>()> check) {
    return {.name = "updater", .command = [check = std::move(check)](shell::App&, std::string_view name, shell::Invocation& call) {
                if (name == "check") {
                    // Without a check function the command answers null at once, and no thread is
                    // started.
                    if (!check) return call.resolver.json(nullptr), true;
                    // The check runs on a detached thread holding its own copies of the function
                    // and the resolver, so the command returns at once and the answer arrives when
                    // the check ends, as the value or its error.
                    std::thread([check, resolver = call.resolver] {
                        auto found = check();
                        found ? resolver.json(*found) : resolver.error(found.error());
                    }).detach();
                    return true;
                }
                // Each install path is refused with an error rather than left unhandled, so a page
                // learns why.
                if (name == "download" || name == "install" || name == "download_and_install")
                    return call.resolver.error("updates are installed when the program starts"), true;
                return false;
            }};
}

}  // namespace

bool capture_validation_mode_set() {
    const char* value = std::getenv("MIVOR_CAPTURE_VALIDATION_MODE");
    return value != nullptr && base::utf8::is_valid(value);
}

void register_add_ons(shell::Builder& builder, bool validation_mode, AddOnBindings bindings) {
    if (!validation_mode) builder.single_instance();
    builder.add_on(shell::notification_add_on("Mivor"));
    builder.add_on(deep_link_add_on(std::move(bindings.launch_links)));
    builder.add_on(shell::opener_add_on({.url_allowed = std::move(bindings.url_allowed)}));
    // The clipboard ("clipboard-manager") would sit here: only the tray writes it, natively
    // (platform/clipboard), so pages get no clipboard commands.
    builder.add_on(shell::process_add_on(std::move(bindings.restart)));
    builder.add_on(updater_add_on(std::move(bindings.check_update)));
    builder.add_on(shell::dialog_add_on());
    // Start at login ("autostart") would sit here: the tray toggles it natively (tray/autostart),
    // so pages get no commands for it.
    // Global shortcuts are registered by the program itself (hotkey_config), one handler each;
    // pages get no commands of their own here.
    builder.add_on({.name = "global-shortcut"});
    shell::WindowStateSettings window_state{.tracks = tracks_window_state};
    if (bindings.window_state_file) window_state.file = *bindings.window_state_file;
    else window_state.tracks = [](std::string_view) { return false; };
    builder.add_on(shell::window_state_add_on(std::move(window_state)));
}

std::vector<std::string> launch_links(const std::vector<std::string>& command_line) {
    std::vector<std::string> links;
    for (size_t i = 1; i < command_line.size(); ++i)
        if (command_line[i].find("://") != std::string::npos)
            if (auto url = deeplink::normalized_url(command_line[i])) links.push_back(*url);
    return links;
}

AddOnBindings program_add_on_bindings(std::shared_ptr<const app_context::AppContext> context,
                                      const std::vector<std::string>& command_line,
                                      std::function<base::Result<base::json::Value>()> check_update) {
    AddOnBindings bindings;
    bindings.url_allowed = [context](const shell::Caller& caller, std::string_view url) -> base::Status {
        constexpr std::string_view kKey = "plugin:opener|open_url";
        // The caller's window, webview and locality are checked for the opener's open_url key
        // first. Only with the grants this returns is the URL itself checked, and a refused access
        // answers its error without looking at the URL.
        const app_context::AccessRequest asked{kKey, caller.window_label, caller.webview_label, caller.local};
        auto grants = app_context::check_access(context->capabilities.resolved, asked);
        if (!grants) return std::unexpected(grants.error());
        return app_context::check_open_url(context->capabilities.resolved, *grants, url);
    };
    // When the data folder cannot be located the file stays unset, which register_add_ons turns
    // into no window tracking.
    if (auto dir = commands::locate_app_data_dir()) bindings.window_state_file = *dir / shell::kWindowStateFile;
    bindings.launch_links = launch_links(command_line);
    bindings.check_update = std::move(check_update);
    return bindings;
}

}  // namespace lib
