// Project headers first: Xlib's macros (Status, None, …) must not reach them.
#include "platform/shell/gtk_internal.h"
#include "platform/shell/x11_window_id.h"

#include <gdk/gdkx.h>

namespace platform::shell {

std::optional<std::uint32_t> x11_window_id(const App& app, WindowId window) {
    auto* gtk_window = static_cast<GtkWidget*>(app.native_window(window));
    if (gtk_window == nullptr) return std::nullopt;
    GdkWindow* gdk_window = gtk_widget_get_window(gtk_window);
    if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return std::nullopt;
    return std::uint32_t(gdk_x11_window_get_xid(gdk_window));
}

}  // namespace platform::shell
