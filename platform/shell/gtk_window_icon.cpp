#include "platform/shell/window_icon.h"

#include "platform/shell/gtk_internal.h"

namespace platform::shell {

void set_default_window_icon(const IconPixels& icon) {
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t(icon.width) * icon.height * 4) return;
    // A view of the caller's pixels, copied so that GTK's reference owns what it shows.
    GObjectRef<GdkPixbuf> view(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                                        int(icon.height), int(icon.width) * 4, nullptr, nullptr));
    GObjectRef<GdkPixbuf> owned(gdk_pixbuf_copy(view.get()));
    gtk_window_set_default_icon(owned.get());
}

}  // namespace platform::shell
