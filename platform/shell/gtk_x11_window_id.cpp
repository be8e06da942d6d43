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

bool focus_follows_pointer(GtkWidget* widget) {
    GdkDisplay* display = gtk_widget_get_display(widget);
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    ::Window focus = 0;
    int revert = 0;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    XGetInputFocus(x, &focus, &revert);
    // The root as the focus (where a focused window that went away hands it back) sends the keys
    // to the window under the pointer as well.
    return focus == PointerRoot || focus == DefaultRootWindow(x);
}

}  // namespace platform::shell
