/*
 * Builds the tray's desktop services from the clipboard, dialog and GTK menu functions.
 */
#include "platform_bindings/tray_bindings.h"

#include "platform/clipboard/clipboard.h"
#include "platform/dialogs/message_dialog.h"
#include "platform/status_item/gtk_menu.h"

namespace platform_bindings {

tray::Desktop tray_desktop() {
    return {
        .write_clipboard = platform::clipboard::write_text,
        .ask = [](const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                  std::function<void(std::optional<std::string>)> answer) {
            platform::dialogs::ask({.title = title, .message = message, .buttons = buttons}, std::move(answer));
        },
        .make_menu = [](const glimbar::Menu& menu) -> base::Status {
            // `ignore` lives on this frame; its address is passed to the builder, and the menu is
            // destroyed before the frame ends.
            const std::function<void(const std::string&)> ignore = [](const std::string&) {};
            void* made = platform::status_item::build_gtk_menu(menu, &ignore);
            if (!made) return base::fail("the desktop could not make the menu");
            platform::status_item::destroy_gtk_menu(made);
            return {};
        },
    };
}

}  // namespace platform_bindings
