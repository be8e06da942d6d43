// The visibility steps on a GTK window. Positions are physical pixels: GTK speaks in logical ones,
// so they are divided by the window's scale factor on the way in.
#include <cmath>

#include "platform/shell/gtk_internal.h"
#include "platform/shell/window_ops.h"

namespace platform::shell {
namespace {

class GtkWindowOps final : public WindowOps {
public:
    GtkWindowOps(App app, WindowId id) : app_(std::move(app)), id_(id) {}

    base::Result<PhysicalPosition> outer_position() override { return app_.outer_position(id_); }
    base::Result<PhysicalSize> inner_size() override { return app_.inner_size(id_); }

    base::Status move_to(PhysicalPosition position) override {
        auto window = gtk();
        if (!window) return std::unexpected(window.error());
        const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(*window));
        return move_logical(*window, {position.x / scale, position.y / scale});
    }
    base::Status move_to(LogicalPosition position) override {
        auto window = gtk();
        if (!window) return std::unexpected(window.error());
        return move_logical(*window, position);
    }

    base::Status set_alpha(double alpha) override {
        auto window = gtk();
        if (!window) return std::unexpected(window.error());
        // A toplevel's opacity is a window-manager hint (_NET_WM_WINDOW_OPACITY) on X11; it needs
        // the X window, so the window is realised first.
        gtk_widget_realize(GTK_WIDGET(*window));
        gtk_widget_set_opacity(GTK_WIDGET(*window), std::clamp(alpha, 0.0, 1.0));
        return {};
    }

    base::Status set_ignore_cursor_events(bool ignore) override { return app_.set_ignore_cursor_events(id_, ignore); }
    base::Status show() override {
        // A click-through window (a parked one) is shown without taking the keyboard focus: a
        // window manager focusing it on map would bring it straight back on screen.
        if (auto* window = app_.core()->find(id_))
            gtk_window_set_focus_on_map(window->window, window->options.focused && !window->ignore_cursor_events);
        if (auto shown = request(Show{}); !shown) return shown;
        // GTK maps a window where it last stood and forgets a move made while it was hidden: the
        // move is made again now that the window is on screen.
        if (pending_move_) {
            auto window = gtk();
            if (!window) return std::unexpected(window.error());
            (void)move_logical(*window, *std::exchange(pending_move_, std::nullopt));
        }
        return {};
    }

    base::Status hide() override { return request(Hide{}); }

    base::Status minimize() override {
        auto window = gtk();
        if (!window) return std::unexpected(window.error());
        gtk_window_iconify(*window);
        return {};
    }
    base::Status unminimize() override {
        auto window = gtk();
        if (!window) return std::unexpected(window.error());
        gtk_window_deiconify(*window);
        return {};
    }
    base::Status focus() override {
        auto window = gtk();
        if (!window) return std::unexpected(window.error());
        gtk_window_present(*window);
        app_.core()->restack(id_);
        return {};
    }

    base::Result<bool> is_visible() override { return app_.is_visible(id_); }
    base::Result<bool> is_minimized() override { return app_.is_minimized(id_); }
    base::Result<std::optional<Monitor>> primary_monitor() override { return app_.primary_monitor(); }

private:
    base::Result<GtkWindow*> gtk() const {
        if (auto* window = static_cast<GtkWindow*>(app_.native_window(id_))) return window;
        return base::fail("window ", std::to_string(id_), " not found");
    }
    base::Status move_logical(GtkWindow* window, LogicalPosition position) {
        const bool away = position.x <= kFarAway && position.y <= kFarAway;
        if (gtk_widget_get_mapped(GTK_WIDGET(window)) && away != unmanaged(window)) set_managed(window, !away);
        if (!gtk_widget_get_mapped(GTK_WIDGET(window))) pending_move_ = position;
        gtk_window_move(window, int(std::lround(position.x)), int(std::lround(position.y)));
        return {};
    }
    // A window manager keeps some of a window it manages on the screen, whatever the window asks
    // for (and shows it opaque without a compositor). A window sent far away (parked) therefore
    // leaves the manager's care while it is there: it is withdrawn, made override-redirect and
    // mapped again; sent back, it is withdrawn and handed to the manager again. GTK keeps
    // counting the window as shown throughout: only its X window comes and goes.
    static constexpr double kFarAway = -16000;
    static bool unmanaged(GtkWindow* window) { return g_object_get_data(G_OBJECT(window), "mivor-unmanaged") != nullptr; }
    static void set_managed(GtkWindow* window, bool managed) {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
        if (!gdk) return;
        gdk_window_hide(gdk);
        gdk_window_set_override_redirect(gdk, !managed);
        g_object_set_data(G_OBJECT(window), "mivor-unmanaged", managed ? nullptr : GINT_TO_POINTER(1));
        gdk_window_show_unraised(gdk);
    }
    base::Status request(WindowRequest step) {
        if (!app_.native_window(id_)) return base::fail("window ", std::to_string(id_), " not found");
        return app_.request(id_, std::move(step));
    }

    App app_;
    WindowId id_;
    std::optional<LogicalPosition> pending_move_;
};

}  // namespace

std::unique_ptr<WindowOps> gtk_window_ops(App app, WindowId window) {
    return std::make_unique<GtkWindowOps>(std::move(app), window);
}

}  // namespace platform::shell
