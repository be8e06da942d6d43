/*
 * Keeps each tracked window's position, size and maximised, fullscreen and decorated state across
 * runs, keyed by the window's label. The add-on's setup reads the saved file once. window_created
 * puts a saved entry back onto a new window and connects configure, window-state and destroy
 * handlers, each holding its own Tracked copy that shares the one Store. Each event folds the
 * window's current state into its entry, and a changed entry schedules one delayed write;
 * destroying a window writes at once if a write is pending.
 */
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>

#include "base/files.h"
#include "base/log_text.h"
#include "platform/shell/window_state.h"

namespace platform::shell {
namespace {

// Changes come in bursts while a window is dragged: the file is written once they settle.
constexpr guint kSaveDelayMs = 250;
// Far more than the geometry of every window the program may open.
constexpr uint64_t kWindowStateFileCap = 256 * 1024;

// Shared by the add-on's lambdas, every handler's Tracked and the timer's heap shared_ptr, so it
// lives until the last of them lets go; pending is the GLib source id of a scheduled write, 0 when
// there is none.
struct Store : std::enable_shared_from_this<Store> {
    WindowStateSettings settings;
    SavedWindows saved;
    guint pending = 0;

    // Any scheduled write is cancelled first, so its timer cannot write the same state a second
    // time.
    void save_now() {
        if (pending != 0) g_source_remove(std::exchange(pending, 0u));
        std::error_code error;
        std::filesystem::create_directories(settings.file.parent_path(), error);
        // Written on the main thread: a new file renamed over the old one, without waiting for
        // the disk (a lost geometry after a power cut costs nothing; a main thread stalled on a
        // busy disk holds every window and the exit).
        if (auto written = base::write_file_replacing(settings.file, window_state_text(saved), 0600); !written)
            base::log_line("[window-state] save ", settings.file.string(), ": ", written.error());
    }
    // At most one write is scheduled at a time: changes made during the delay are still written,
    // because the timer writes the whole saved map as it is then. The destroy notify frees the
    // timer's shared_ptr once the source is gone, whether it fired or was removed.
    void save_soon() {
        if (pending != 0) return;
        pending = g_timeout_add_full(G_PRIORITY_DEFAULT, kSaveDelayMs, save_later,
                                     new std::shared_ptr<Store>(shared_from_this()),
                                     [](gpointer d) { delete static_cast<std::shared_ptr<Store>*>(d); });
    }
    static gboolean save_later(gpointer data) {
        auto& store = *static_cast<std::shared_ptr<Store>*>(data);
        // Cleared before save_now so that save_now does not remove the source that is running now.
        store->pending = 0;
        store->save_now();
        return G_SOURCE_REMOVE;
    }
};

struct Tracked {
    std::shared_ptr<Store> store;
    std::string label;
};

bool on_some_monitor(GtkWindow* window, int x, int y, int width, int height) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        // Half-open overlap test: a window at x -300 that is 300 wide ends at 0 and misses a
        // monitor starting at 0.
        if (x < area.x + area.width && x + width > area.x && y < area.y + area.height && y + height > area.y)
            return true;
    }
    return false;
}

// What the window shows now, folded into its saved entry.
void record(GtkWindow* window, Tracked& tracked) {
    SavedWindow entry;
    // Starts from the saved entry, so the last normal geometry survives while the window is
    // maximised or fullscreen.
    if (auto it = tracked.store->saved.find(tracked.label); it != tracked.store->saved.end()) entry = it->second;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    // An unrealised window has no GdkWindow, so it counts as neither maximised nor fullscreen.
    const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
    entry.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    entry.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    entry.decorated = gtk_window_get_decorated(window);
    if (!entry.maximized && !entry.fullscreen) {
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(window, &x, &y);
        gtk_window_get_size(window, &width, &height);
        // A zero size, or a place off every monitor such as a parked window's, keeps the last
        // geometry seen on screen.
        if (width > 0 && height > 0 && on_some_monitor(window, x, y, width, height)) {
            entry.x = x;
            entry.y = y;
            entry.width = std::uint32_t(width);
            entry.height = std::uint32_t(height);
        }
    }
    if (entry.width == 0) return;  // never seen on screen yet
    auto& slot = tracked.store->saved[tracked.label];
    // An unchanged entry schedules no write, so repeated configure events with the same geometry
    // cost nothing.
    if (slot == entry) return;
    slot = entry;
    tracked.store->save_soon();
}

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
    record(GTK_WINDOW(widget), *static_cast<Tracked*>(data));
    return FALSE;
}

gboolean on_state(GtkWidget* widget, GdkEvent*, gpointer data) {
    record(GTK_WINDOW(widget), *static_cast<Tracked*>(data));
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto& store = *static_cast<Tracked*>(data)->store;
    // Writes a pending change right away rather than leaving it to a timer that may never fire.
    if (store.pending != 0) store.save_now();
}

void restore(GtkWindow* window, const SavedWindow& saved) {
    gtk_window_set_decorated(window, saved.decorated);
    gtk_window_resize(window, int(saved.width), int(saved.height));
    gtk_window_move(window, saved.x, saved.y);
    if (saved.maximized) gtk_window_maximize(window);
    if (saved.fullscreen) gtk_window_fullscreen(window);
}

void connect(GtkWindow* window, const char* signal, GCallback callback, const Tracked& tracked) {
    // Each handler owns a heap copy, deleted by the closure's destroy notify when the handler
    // goes.
    g_signal_connect_data(window, signal, callback, new Tracked(tracked),
                          [](gpointer d, GClosure*) { delete static_cast<Tracked*>(d); }, GConnectFlags{});
}

}  // namespace

AddOn window_state_add_on(WindowStateSettings settings) {
    auto store = std::make_shared<Store>();
    store->settings = std::move(settings);
    return {
        .name = std::string(kWindowStateAddOn),
        .setup = [store](App&) -> base::Status {
            auto text = base::read_regular_file(store->settings.file, kWindowStateFileCap);
            if (!text) {
                // A FIFO, a device or a link there is set aside: the windows open where they would.
                if (text.error() != base::os_error(ENOENT))
                    base::log_line("[window-state] ignoring ", store->settings.file.string(), ": ", text.error());
                // A missing or unreadable file only means no saved geometry; setup still succeeds.
                return {};
            }
            if (auto saved = parse_window_state(*text)) store->saved = std::move(*saved);
            else base::log_line("[window-state] ignoring ", store->settings.file.string(), ": ", saved.error());
            return {};
        },
        .window_created = [store](const App& app, WindowId id) {
            auto label = app.label_of(id);
            // A window with no label, or one the tracks filter rejects, is neither restored nor
            // tracked.
            if (!label || (store->settings.tracks && !store->settings.tracks(*label))) return;
            auto* window = static_cast<GtkWindow*>(app.native_window(id));
            if (window == nullptr) return;
            if (auto it = store->saved.find(*label); it != store->saved.end()) restore(window, it->second);
            const Tracked tracked{store, *label};
            connect(window, "configure-event", G_CALLBACK(on_configure), tracked);
            connect(window, "window-state-event", G_CALLBACK(on_state), tracked);
            connect(window, "destroy", G_CALLBACK(on_destroy), tracked);
        },
    };
}

}  // namespace platform::shell
