// Panels, stacking levels, capture exclusion and focus without activation on GTK under X11.
//
// Levels are kept by the shell: X11 has no stacking level a client can set without a window
// manager (and the headless display runs none), so every show or focus of one of our windows is
// followed by raising our windows of higher levels above it. Under a window manager the
// _NET_WM_STATE_ABOVE hint keeps a leveled window above other programs' windows as well.
#include <algorithm>
#include <chrono>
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

namespace {

// A focus request waits for the window to be viewable: under a window manager the window is mapped
// only once the manager has framed it, some time after GTK counts it as shown, and the server
// refuses the focus to a window that is not viewable yet. It is asked for again until the server
// reports it given once, so a manager that hands the focus back to the window it had while it
// maps ours (or drops ours for an old timestamp) does not keep it. Once given, the request ends:
// a user who clicks elsewhere afterwards keeps that choice.
constexpr guint kFocusPollMs = 25;
constexpr int kFocusTries = 8000 / int(kFocusPollMs);  // eight seconds on a loaded machine

struct FocusRequest {
    std::weak_ptr<Core> core;
    WindowId id = 0;
    unsigned request = 0;
    int tries_left = kFocusTries;
    bool raised = false;  // raised to the top of its level once viewable
    std::chrono::steady_clock::time_point asked = std::chrono::steady_clock::now();
};

enum class FocusState { NotViewable, Elsewhere, Here };

// Whether the X focus sits in the window (its own X window or one of its children).
FocusState focus_state(Display* display, ::Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return FocusState::NotViewable;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    for (::Window at = focus; at > PointerRoot;) {
        if (at == window) return FocusState::Here;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, at, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root) break;
        at = parent;
    }
    return FocusState::Elsewhere;
}

// One step of a focus request; false ends it.
bool focus_step(FocusRequest& step) {
    auto core = step.core.lock();
    if (!core) return false;
    ShellWindow* window = core->find(step.id);
    if (!window || window->closing || window->focus_request != step.request || !mapped(*window)) {
        if (window && !window->closing && window->focus_request == step.request)
            base::log_line("[shell] focus request of ", window->label, " ended: hidden after ",
                           milliseconds_since(step.asked), " ms");
        return false;
    }
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window->window));
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return false;
    GdkDisplay* display = gdk_window_get_display(gdk);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const ::Window xid = gdk_x11_window_get_xid(gdk);
    gdk_x11_display_error_trap_push(display);
    const FocusState state = focus_state(x, xid);
    if (state != FocusState::NotViewable && !step.raised) {
        gdk_window_raise(gdk);
        core->restack(step.id);
        step.raised = true;
    }
    // Straight to the X server: asking a window manager (_NET_ACTIVE_WINDOW) would activate the
    // program and raise its other windows.
    if (state == FocusState::Elsewhere) XSetInputFocus(x, xid, RevertToParent, gdk_x11_get_server_time(gdk));
    gdk_x11_display_error_trap_pop_ignored(display);
    if (state == FocusState::Here) {
        base::log_line("[shell] ", window->label, " has the keyboard ", milliseconds_since(step.asked),
                       " ms after it was asked for");
        return false;
    }
    if (--step.tries_left > 0) return true;
    base::log_line("[shell] ", window->label, " did not get the keyboard in ", milliseconds_since(step.asked), " ms (",
                   state == FocusState::NotViewable ? "never viewable" : "the focus stayed elsewhere", ")");
    return false;
}

}  // namespace

void focus_without_activating(const App& app, WindowId id) {
    ShellWindow* window = live(app, id);
    if (!window || !mapped(*window)) return;
    auto* step = new FocusRequest{.core = app.core()->weak_from_this(), .id = id, .request = ++window->focus_request};
    base::log_line("[shell] asking the keyboard for ", window->label);
    // The first try at once: without a window manager the window is viewable already.
    if (!focus_step(*step)) {
        delete step;
        return;
    }
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, kFocusPollMs,
        [](gpointer data) -> gboolean { return focus_step(*static_cast<FocusRequest*>(data)) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; },
        step, [](gpointer data) { delete static_cast<FocusRequest*>(data); });
}

}  // namespace platform::shell
