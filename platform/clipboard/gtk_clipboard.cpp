#include <gtk/gtk.h>

#include "base/utf8.h"
#include "platform/clipboard/clipboard.h"

namespace platform::clipboard {

base::Status write_text(const std::string& text) {
    if (!base::utf8::is_valid(text)) return base::fail("clipboard text is not valid UTF-8");
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return base::fail("no display to hold the clipboard");
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return base::fail("no clipboard on the display");
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    // Lets a clipboard manager keep the text after this program ends; without one it is a no-op.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    return {};
}

}  // namespace platform::clipboard
