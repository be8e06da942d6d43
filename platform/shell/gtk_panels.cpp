// Panels, stacking levels, capture exclusion and focus without activation on GTK under X11.
//
// Levels are kept by the shell: X11 has no stacking level a client can set without a window
// manager (and the headless display runs none), so every show or focus of one of our windows is
// followed by raising our windows of higher levels above it. Under a window manager the
// _NET_WM_STATE_ABOVE hint keeps a leveled window above other programs' windows as well.
#include <algorithm>
#include <cstdio>

#include "platform/capture/shareable_content.h"
#include "base/log_text.h"
#include "platform/shell/gtk_internal.h"
#include "platform/shell/panels.h"

// Last: Xlib's macros (Status, Bool, None) would break the headers above.
#include <gdk/gdkx.h>

namespace platform::shell {
namespace {

ShellWindow* live(const App& app, WindowId id) {
    app.core()->assert_main_thread();
    ShellWindow* window = app.core()->find(id);
    return window && !window->closing ? window : nullptr;
}

bool mapped(const ShellWindow& window) { return gtk_widget_get_mapped(GTK_WIDGET(window.window)); }

// The X window behind the GTK window, realised first (creation realises every window, so this only
// matters for a window GTK has not realised yet).
::Window xid_of(const ShellWindow& window) {
    gtk_widget_realize(GTK_WIDGET(window.window));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.window));
    return gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_window_get_xid(gdk) : 0;
}

}  // namespace

void Core::restack(WindowId front) {
    const ShellWindow* shown = find(front);
    const int floor = shown ? shown->level : 0;
    std::vector<ShellWindow*> above;
    for (auto& [id, window] : windows)
        if (id != front && !window->closing && window->level > floor && mapped(*window)) above.push_back(window.get());
    // Lowest level first; within a level the order of creation.
    std::stable_sort(above.begin(), above.end(), [](auto* a, auto* b) { return a->level < b->level; });
    for (auto* window : above)
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window->window))) gdk_window_raise(gdk);
}

void make_panel(const App& app, WindowId id, PanelKind kind) {
    ShellWindow* window = live(app, id);
    if (!window) return;
    GtkWindow* gtk = window->window;
    // GTK refuses a new type hint on a mapped window; the X property can still change.
    if (!mapped(*window))
        gtk_window_set_type_hint(gtk, GDK_WINDOW_TYPE_HINT_UTILITY);
    else if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk)))
        gdk_window_set_type_hint(gdk, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_decorated(gtk, FALSE);
    gtk_window_stick(gtk);
    gtk_window_set_skip_taskbar_hint(gtk, TRUE);
    gtk_window_set_skip_pager_hint(gtk, TRUE);
    // Both kinds take keys; neither is focused by being mapped, so showing a panel never takes the
    // focus from the window the user is typing in.
    gtk_window_set_accept_focus(gtk, TRUE);
    gtk_window_set_focus_on_map(gtk, FALSE);
    window->options.decorations = false;
    window->options.visible_on_all_workspaces = true;
    window->options.skip_taskbar = true;
    window->options.focused = false;
    window->options.shadow = false;
    (void)kind;  // the two kinds differ only in who asks for the focus
}

void set_window_level(const App& app, WindowId id, int level) {
    ShellWindow* window = live(app, id);
    if (!window) return;
    window->level = level;
    window->options.always_on_top = level > 0;
    gtk_window_set_keep_above(window->window, level > 0);
    if (mapped(*window)) {
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window->window))) gdk_window_raise(gdk);
        app.core()->restack(id);
    }
}

int window_level(const App& app, WindowId id) {
    const ShellWindow* window = live(app, id);
    return window ? window->level : 0;
}

void set_excluded_from_capture(const App& app, WindowId id, bool excluded) {
    ShellWindow* window = live(app, id);
    if (!window) return;
    const ::Window xid = xid_of(*window);
    if (!xid) return;
    // The mark is written on a connection of its own: the window must exist on the server first.
    gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window->window)));
    if (auto marked = capture::set_window_shared(std::uint32_t(xid), !excluded); !marked)
        base::log_line("[window] capture exclusion of `", window->label, "`: ", marked.error());
    window->options.content_protected = excluded;
}

void focus_without_activating(const App& app, WindowId id) {
    ShellWindow* window = live(app, id);
    if (!window || !mapped(*window)) return;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window->window));
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    GdkDisplay* display = gdk_window_get_display(gdk);
    // Straight to the X server: asking a window manager (_NET_ACTIVE_WINDOW) would activate the
    // program and raise its other windows. A window not yet viewable refuses the focus (BadMatch),
    // which is dropped.
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), gdk_x11_window_get_xid(gdk), RevertToParent,
                   gdk_x11_get_server_time(gdk));
    gdk_window_raise(gdk);
    gdk_x11_display_error_trap_pop_ignored(display);
    app.core()->restack(id);
}

}  // namespace platform::shell
