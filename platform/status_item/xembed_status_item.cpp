// The XEmbed system-tray back-end: the item is a GTK plug that asks the tray manager (the owner
// of the "_NET_SYSTEM_TRAY_S<screen>" selection) to dock it with SYSTEM_TRAY_REQUEST_DOCK; the
// manager embeds it by XEmbed (the plug's _XEMBED_INFO says it wants to be mapped). The plug draws
// the icon scaled into whatever size the tray gives it, reports every button press and release,
// entering, moving and leaving with screen positions and its own rect, and pops the menu up
// under the pointer. When no manager runs yet, or the one docking us goes away, the item waits for
// the next manager's MANAGER announcement on the root window and docks again.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/status_item/gtk_menu.h"
#include "platform/status_item/status_item.h"
// After the project's headers: Xlib's macros (see platform/x11/xlib.h).
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include "platform/x11/xlib.h"

namespace platform::status_item {
namespace {

constexpr long kRequestDock = 0;
constexpr int kDefaultSize = 22;

// Straight RGBA into cairo's premultiplied native-endian ARGB32.
cairo_surface_t* surface_of(const Pixels& icon) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(icon.width), static_cast<int>(icon.height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (std::uint32_t y = 0; y < icon.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
        for (std::uint32_t x = 0; x < icon.width; ++x) {
            const std::uint8_t* p = &icon.rgba[(std::size_t(y) * icon.width + x) * 4];
            const std::uint32_t a = p[3];
            auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

class XembedItem final : public StatusItem {
public:
    XembedItem(const Appearance& appearance, Callbacks callbacks)
        : appearance_(appearance), callbacks_(std::move(callbacks)) {
        chosen_ = [this](const std::string& id) { choose(id); };
    }

    ~XembedItem() override {
        *alive_ = false;
        gdk_window_remove_filter(nullptr, &XembedItem::filter, this);
        // Handlers off first: destroying an open menu or the plug emits signals.
        if (menu_) g_signal_handlers_disconnect_by_data(menu_, this);
        if (plug_) g_signal_handlers_disconnect_by_data(plug_, this);
        if (pending_source_ != 0) g_source_remove(pending_source_);
        if (retry_source_ != 0) g_source_remove(retry_source_);
        destroy_gtk_menu(menu_);
        if (plug_) gtk_widget_destroy(plug_);
        if (icon_) cairo_surface_destroy(icon_);
    }

    base::Status start() {
        GdkDisplay* display = gdk_display_get_default();
        if (!GDK_IS_X11_DISPLAY(display)) return base::fail("the XEmbed system tray needs an X display");
        xdisplay_ = GDK_DISPLAY_XDISPLAY(display);
        GdkScreen* screen = gdk_display_get_default_screen(display);
        const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
        selection_ = XInternAtom(xdisplay_, selection.c_str(), False);
        opcode_ = XInternAtom(xdisplay_, "_NET_SYSTEM_TRAY_OPCODE", False);
        manager_atom_ = XInternAtom(xdisplay_, "MANAGER", False);
        if (auto set = set_icon(appearance_.icon); !set) return set;

        // MANAGER is sent to the root window with StructureNotify.
        GdkWindow* root = gdk_screen_get_root_window(screen);
        gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) | GDK_STRUCTURE_MASK));
        gdk_window_add_filter(nullptr, &XembedItem::filter, this);

        make_plug();
        dock();
        return {};
    }

    base::Status set_icon(const std::optional<Pixels>& icon) override {
        cairo_surface_t* next = nullptr;
        if (icon) {
            next = surface_of(*icon);
            if (!next) return base::fail("the icon is too large to draw");
        }
        if (icon_) cairo_surface_destroy(icon_);
        icon_ = next;
        appearance_.icon = icon;
        if (plug_) gtk_widget_queue_draw(plug_);
        return {};
    }

    void set_tooltip(const std::optional<std::string>& tooltip) override {
        appearance_.tooltip = tooltip;
        // Plain text: set_tooltip_text never reads markup.
        if (plug_) gtk_widget_set_tooltip_text(plug_, tooltip ? tooltip->c_str() : nullptr);
    }

    void set_title(const std::optional<std::string>& title) override {
        // A docked icon has no room for a title; trays that list their icons read the window's name.
        appearance_.title = title;
        if (plug_) gtk_window_set_title(GTK_WINDOW(plug_), title ? title->c_str() : "");
    }

    void set_menu(const std::optional<MenuEntries>& menu) override {
        appearance_.menu = menu;
        // An open menu is not pulled from under the pointer: it is replaced once it closes.
        if (menu_open_) {
            pending_menu_ = true;
            return;
        }
        replace_menu();
    }

    void set_menu_clicks(bool on_left, bool on_right) override {
        appearance_.menu_on_left_click = on_left;
        appearance_.menu_on_right_click = on_right;
    }

    bool set_native_menu(bool) override { return false; }

private:
    // GTK destroys a plug whose embedder goes away; a new one is made for the next tray.
    void make_plug() {
        plug_ = gtk_plug_new(0);
        embedded_ = false;
        gtk_widget_set_app_paintable(plug_, TRUE);
        gtk_widget_set_size_request(plug_, kDefaultSize, kDefaultSize);
        gtk_widget_add_events(plug_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_ENTER_NOTIFY_MASK |
                                         GDK_LEAVE_NOTIFY_MASK | GDK_POINTER_MOTION_MASK);
        g_signal_connect(plug_, "draw", G_CALLBACK(&XembedItem::on_draw), this);
        g_signal_connect(plug_, "button-press-event", G_CALLBACK(&XembedItem::on_button), this);
        g_signal_connect(plug_, "button-release-event", G_CALLBACK(&XembedItem::on_button), this);
        g_signal_connect(plug_, "enter-notify-event", G_CALLBACK(&XembedItem::on_crossing), this);
        g_signal_connect(plug_, "leave-notify-event", G_CALLBACK(&XembedItem::on_crossing), this);
        g_signal_connect(plug_, "motion-notify-event", G_CALLBACK(&XembedItem::on_motion), this);
        // Shown only once embedded: a plug shown before that maps itself on the root window.
        g_signal_connect(plug_, "embedded", G_CALLBACK(&XembedItem::on_embedded), this);
        g_signal_connect(plug_, "destroy", G_CALLBACK(&XembedItem::on_plug_destroyed), this);
        set_tooltip(appearance_.tooltip);
        set_title(appearance_.title);
        menu_open_ = false;
        replace_menu();
    }

    static void on_plug_destroyed(GtkWidget*, gpointer self_ptr) {
        auto* self = static_cast<XembedItem*>(self_ptr);
        self->plug_ = nullptr;
        self->embedded_ = false;
        self->docked_to_ = None;
        // Dock a new plug once the main loop is back, if a manager is there by then.
        if (self->retry_source_ == 0) self->retry_source_ = g_timeout_add(1000, &XembedItem::retry_dock, self);
    }

    void replace_menu() {
        pending_menu_ = false;
        destroy_gtk_menu(menu_);
        menu_ = nullptr;
        menu_entries_ = appearance_.menu ? appearance_.menu->size() : 0;
        if (menu_entries_ == 0) return;
        menu_ = build_gtk_menu(*appearance_.menu, &chosen_);
        if (plug_) gtk_menu_attach_to_widget(GTK_MENU(menu_), plug_, nullptr);
        g_signal_connect(menu_, "deactivate", G_CALLBACK(&XembedItem::on_menu_closed), this);
        g_signal_connect(menu_, "button-release-event", G_CALLBACK(&XembedItem::on_menu_release), this);
    }

    // The menu opened by a press grabs the pointer, so the press's release goes to the menu: it is
    // still the end of the click on the icon (a right click's release shows the main window).
    static gboolean on_menu_release(GtkWidget*, GdkEventButton* event, gpointer self_ptr) {
        auto* self = static_cast<XembedItem*>(self_ptr);
        if (!self->release_owed_ || !self->plug_ || event->button != self->release_owed_->first) return FALSE;
        Pointer p = self->pointer_at(PointerKind::Click, event->x_root, event->y_root);
        p.button = self->release_owed_->second;
        p.state = ButtonState::Up;
        self->release_owed_.reset();
        return self->report(p) ? FALSE : TRUE;
    }

    static void on_menu_closed(GtkWidget*, gpointer self_ptr) {
        auto* self = static_cast<XembedItem*>(self_ptr);
        self->menu_open_ = false;
        // Closed before the release (a key): the release then reaches the icon itself.
        self->release_owed_.reset();
        // The chosen entry is activated after the menu hides: replace it only once that is done.
        if (self->pending_menu_ && self->pending_source_ == 0) {
            // Default priority: GTK's redraws and idles must not hold it back behind the next click.
            self->pending_source_ = g_idle_add_full(
                G_PRIORITY_DEFAULT,
                [](gpointer p) -> gboolean {
                    auto* item = static_cast<XembedItem*>(p);
                    item->pending_source_ = 0;
                    item->replace_menu();
                    return G_SOURCE_REMOVE;
                },
                self, nullptr);
        }
    }

    void choose(const std::string& id) {
        auto chosen = callbacks_.menu_entry;  // a handler may drop this item
        if (chosen) chosen(id);
    }

    void dock() {
        XGrabServer(xdisplay_);
        manager_ = XGetSelectionOwner(xdisplay_, selection_);
        if (manager_ != None) XSelectInput(xdisplay_, manager_, StructureNotifyMask);
        XUngrabServer(xdisplay_);
        XFlush(xdisplay_);
        if (manager_ == None) return;  // docked when a manager announces itself
        // Once a manager: a second request would embed the plug twice (trayers announce
        // themselves around taking the selection, so a MANAGER message may follow our request).
        if (manager_ == docked_to_ && plug_) return;
        if (!plug_) make_plug();
        gtk_widget_realize(plug_);
        XClientMessageEvent message{};
        message.type = ClientMessage;
        message.window = manager_;
        message.message_type = opcode_;
        message.format = 32;
        message.data.l[0] = CurrentTime;
        message.data.l[1] = kRequestDock;
        message.data.l[2] = static_cast<long>(gtk_plug_get_id(GTK_PLUG(plug_)));
        gdk_x11_display_error_trap_push(gdk_display_get_default());
        XSendEvent(xdisplay_, manager_, False, NoEventMask, reinterpret_cast<XEvent*>(&message));
        XSync(xdisplay_, False);
        gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
        docked_to_ = manager_;
    }

    static gboolean retry_dock(gpointer self_ptr) {
        auto* self = static_cast<XembedItem*>(self_ptr);
        self->retry_source_ = 0;
        if (!self->embedded_) self->dock();
        return G_SOURCE_REMOVE;
    }

    static void on_embedded(GtkPlug* plug, gpointer self_ptr) {
        static_cast<XembedItem*>(self_ptr)->embedded_ = true;
        gtk_widget_show(GTK_WIDGET(plug));
    }

    static GdkFilterReturn filter(GdkXEvent* xevent_ptr, GdkEvent*, gpointer self_ptr) {
        auto* self = static_cast<XembedItem*>(self_ptr);
        const auto* xevent = static_cast<const XEvent*>(xevent_ptr);
        if (xevent->type == ClientMessage && xevent->xclient.message_type == self->manager_atom_ &&
            static_cast<Atom>(xevent->xclient.data.l[1]) == self->selection_) {
            self->dock();
        } else if (xevent->type == DestroyNotify && self->manager_ != None &&
                   xevent->xdestroywindow.window == self->manager_ &&
                   // The server reuses window ids: a late notice of an earlier manager's end can
                   // name the window of the one that runs now.
                   XGetSelectionOwner(self->xdisplay_, self->selection_) != self->manager_) {
            // The tray is gone; our window went back to the root with it. Keep it off screen
            // until the next manager takes it.
            self->manager_ = None;
            self->docked_to_ = None;
            self->embedded_ = false;
            if (self->plug_) gtk_widget_hide(self->plug_);
        }
        return GDK_FILTER_CONTINUE;
    }

    Pointer pointer_at(PointerKind kind, double x_root, double y_root) const {
        const int scale = gtk_widget_get_scale_factor(plug_);
        int ox = 0, oy = 0;
        if (GdkWindow* window = gtk_widget_get_window(plug_)) gdk_window_get_origin(window, &ox, &oy);
        return Pointer{.kind = kind,
                       .x = x_root * scale,
                       .y = y_root * scale,
                       .rect_width = std::uint32_t(gtk_widget_get_allocated_width(plug_) * scale),
                       .rect_height = std::uint32_t(gtk_widget_get_allocated_height(plug_) * scale),
                       .rect_x = double(ox) * scale,
                       .rect_y = double(oy) * scale};
    }

    // Calls the pointer handler; false when the handler dropped this item.
    bool report(const Pointer& p) {
        auto pointer = callbacks_.pointer;
        std::shared_ptr<bool> alive = alive_;
        if (pointer) pointer(p);
        return *alive;
    }

    static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self_ptr) {
        auto* self = static_cast<XembedItem*>(self_ptr);
        // GDK adds 2BUTTON/3BUTTON presses after the plain ones; the plain ones are the clicks.
        if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
        Button button{};
        switch (event->button) {
        case 1: button = Button::Left; break;
        case 2: button = Button::Middle; break;
        case 3: button = Button::Right; break;
        default: return TRUE;
        }
        Pointer p = self->pointer_at(PointerKind::Click, event->x_root, event->y_root);
        p.button = button;
        p.state = event->type == GDK_BUTTON_PRESS ? ButtonState::Down : ButtonState::Up;
        if (!self->report(p) || p.state == ButtonState::Up) return TRUE;
        const bool opens = (button == Button::Left && self->appearance_.menu_on_left_click) ||
                           (button == Button::Right && self->appearance_.menu_on_right_click);
        if (opens && self->menu_ && self->menu_entries_ > 0) {
            self->menu_open_ = true;
            self->release_owed_ = std::pair(event->button, button);
            gtk_menu_popup_at_pointer(GTK_MENU(self->menu_), reinterpret_cast<GdkEvent*>(event));
        }
        return TRUE;
    }

    static gboolean on_crossing(GtkWidget*, GdkEventCrossing* event, gpointer self_ptr) {
        auto* self = static_cast<XembedItem*>(self_ptr);
        if (event->detail == GDK_NOTIFY_INFERIOR) return FALSE;
        const auto kind = event->type == GDK_ENTER_NOTIFY ? PointerKind::Enter : PointerKind::Leave;
        self->report(self->pointer_at(kind, event->x_root, event->y_root));
        return FALSE;
    }

    static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self_ptr) {
        auto* self = static_cast<XembedItem*>(self_ptr);
        self->report(self->pointer_at(PointerKind::Move, event->x_root, event->y_root));
        return FALSE;
    }

    static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self_ptr) {
        auto* self = static_cast<XembedItem*>(self_ptr);
        if (!self->icon_) return FALSE;
        const double width = gtk_widget_get_allocated_width(widget);
        const double height = gtk_widget_get_allocated_height(widget);
        const double iw = cairo_image_surface_get_width(self->icon_);
        const double ih = cairo_image_surface_get_height(self->icon_);
        const double scale = std::min(width / iw, height / ih);
        cairo_save(cr);
        cairo_translate(cr, (width - iw * scale) / 2, (height - ih * scale) / 2);
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, self->icon_, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
        return FALSE;
    }

    Appearance appearance_;
    Callbacks callbacks_;
    std::function<void(const std::string&)> chosen_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Display* xdisplay_ = nullptr;
    Atom selection_ = None;
    Atom opcode_ = None;
    Atom manager_atom_ = None;
    Window manager_ = None;
    Window docked_to_ = None;  // the manager the last dock request went to
    GtkWidget* plug_ = nullptr;
    void* menu_ = nullptr;
    std::size_t menu_entries_ = 0;
    bool embedded_ = false;
    guint retry_source_ = 0;
    bool menu_open_ = false;
    // The X button and its name whose release the open menu will receive.
    std::optional<std::pair<guint, Button>> release_owed_;
    bool pending_menu_ = false;
    guint pending_source_ = 0;
    cairo_surface_t* icon_ = nullptr;
};

}  // namespace

base::Result<std::unique_ptr<StatusItem>> create_xembed_item(const Appearance& appearance, Callbacks callbacks) {
    if (!gtk_init_check(nullptr, nullptr)) return base::fail("open display: cannot open the X display");
    auto item = std::make_unique<XembedItem>(appearance, std::move(callbacks));
    if (auto started = item->start(); !started) return std::unexpected(started.error());
    return item;
}

}  // namespace platform::status_item
