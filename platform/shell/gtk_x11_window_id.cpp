// Project headers first: Xlib's macros (Status, None, …) must not reach them.
#include "platform/shell/gtk_internal.h"
#include "platform/shell/x11_window_id.h"

#include <gdk/gdkx.h>
// After Xlib, which gdkx.h brings.
#include <X11/extensions/XRes.h>

#include <bit>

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

std::optional<int> x_client_room(GdkDisplay* display) {
    if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    int event_base = 0, error_base = 0;
    if (!XResQueryExtension(x, &event_base, &error_base)) return std::nullopt;
    int count = 0;
    XResClient* clients = nullptr;
    if (!XResQueryClients(x, &count, &clients) || count <= 0 || !clients) return std::nullopt;
    // The server splits 29 bits of every resource id between the client's index and its own
    // resources: the bits a client may use tell how many clients there can be. The list counts
    // the server's own client too, which takes one of the indices.
    const int resource_bits = std::popcount(std::uint32_t(clients[0].resource_mask));
    XFree(clients);
    if (resource_bits <= 0 || resource_bits >= 29) return std::nullopt;
    return (1 << (29 - resource_bits)) - count;
}

}  // namespace platform::shell
