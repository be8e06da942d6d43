// The StatusNotifierItem back-end: the item is an object on the session bus under a name of its
// own, registered with the StatusNotifierWatcher (again whenever a watcher appears), and its menu
// is a `com.canonical.dbusmenu` object the host reads and sends clicks to.
//
// What the protocol carries: Activate (a primary click), SecondaryActivate (a middle click) and
// ContextMenu (a right click), each with a screen position and no button state; hosts show the
// exported menu themselves. Each is reported as a Down and an Up of its button with the item's
// rect unknown (zeros). Pointer entering, moving and leaving are not told to items at all.
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/status_item/dbusmenu_model.h"
#include "base/log_text.h"
#include "platform/status_item/status_item.h"

namespace platform::status_item {
namespace {

// Fixed names and paths of the StatusNotifier protocol. The item and menu paths are where this
// item exports its two objects, and kMenuPath is also what the Menu property answers.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kMenuPath = "/MenuBar";

// Introspection for the item object. GDBus checks incoming calls and property reads against it, so
// a method or property not listed here never reaches on_item_call or on_item_property.
constexpr const char* kItemXml = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)xml";

// Introspection for the menu object. GetLayout's (ia{sv}av) is exactly the shape
// DbusMenuModel::layout builds.
constexpr const char* kMenuXml = R"xml(<node>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
   <arg name="propertyNames" type="as" direction="in"/>
   <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
   <arg name="properties" type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
   <arg name="value" type="v" direction="out"/>
  </method>
  <method name="Event">
   <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
   <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg name="ids" type="ai" direction="in"/>
   <arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
  </signal>
  <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
  <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
 </interface>
</node>)xml";

GDBusInterfaceInfo* interface_info(const char* xml, const char* name) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    // Kept for the life of the process: registrations borrow it.
    return g_dbus_node_info_lookup_interface(node, name);
}

GDBusInterfaceInfo* item_info() {
    // The function-local static is initialized once, on first use, so each interface is parsed
    // only once per process.
    static GDBusInterfaceInfo* info = interface_info(kItemXml, kItemInterface);
    return info;
}

GDBusInterfaceInfo* menu_info() {
    static GDBusInterfaceInfo* info = interface_info(kMenuXml, kMenuInterface);
    return info;
}

// Takes ownership of the error: frees it and returns its message, or "unknown error" when none was
// set.
std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// The strings borrowed from the array are valid only while it lives, so they are copied out.
std::vector<std::string> strings_of(GVariant* array) {
    std::vector<std::string> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    const char* s = nullptr;
    while (g_variant_iter_next(&iter, "&s", &s)) out.emplace_back(s);
    return out;
}

// ARGB32 in network byte order, as the protocol's pixmaps are.
GVariant* pixmaps(const std::optional<Pixels>& icon) {
    // Each RGBA pixel is reordered to A, R, G, B: bytes {10, 20, 30, 255} become {255, 10, 20,
    // 30}. A missing or empty icon gives an empty array.
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    if (icon && !icon->rgba.empty()) {
        std::vector<std::uint8_t> argb(icon->rgba.size());
        // The bound i + 3 < size stops before a trailing partial pixel, whose bytes stay zero.
        for (std::size_t i = 0; i + 3 < icon->rgba.size(); i += 4) {
            argb[i] = icon->rgba[i + 3];
            argb[i + 1] = icon->rgba[i];
            argb[i + 2] = icon->rgba[i + 1];
            argb[i + 3] = icon->rgba[i + 2];
        }
        // The bytes are copied into the variant, so argb may go out of scope afterwards.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&b, "(ii@ay)", static_cast<gint32>(icon->width),
                              static_cast<gint32>(icon->height), bytes);
    }
    return g_variant_builder_end(&b);
}

// Returns a new reference to the session connection, which the caller must unref, or null with
// error_text set.
GDBusConnection* session_bus(std::string& error_text) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) error_text = "session bus: " + take_error(error);
    return bus;
}

// Keeps each item's bus name unique within the process: the first item ends in -1, the next in -2.
std::atomic<unsigned> next_item{1};

// One exported status item. It owns a bus reference, the two registered objects, the name watch
// and its bus name. GDBus calls back with this object as user data, so it must stay at one address
// while registered, which the unique_ptr from create_sni_item provides.
class SniItem final : public StatusItem {
public:
    SniItem(GDBusConnection* bus, const Appearance& appearance, Callbacks callbacks)
        : bus_(bus), appearance_(appearance), callbacks_(std::move(callbacks)) {
        // The model starts from the initial menu, or an empty one, so menu requests can be served
        // as soon as start has run.
        menu_.set(appearance.menu.value_or(MenuEntries{}));
        // Cancelled in the destructor to abort any registration call still pending.
        cancellable_ = g_cancellable_new();
    }

    // Undoes start: cancels pending registrations, stops watching for the watcher, removes both
    // objects and releases the bus name without waiting for the reply. The bus reference is
    // dropped last because the steps before it use the connection. Each step is skipped when start
    // never reached it.
    ~SniItem() override {
        g_cancellable_cancel(cancellable_);
        g_object_unref(cancellable_);
        if (watch_ != 0) g_bus_unwatch_name(watch_);
        if (item_object_ != 0) g_dbus_connection_unregister_object(bus_, item_object_);
        if (menu_object_ != 0) g_dbus_connection_unregister_object(bus_, menu_object_);
        if (!bus_name_.empty()) {
            g_dbus_connection_call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "ReleaseName", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        }
        g_object_unref(bus_);
    }

    // Exports both objects, claims a unique bus name, then watches for a watcher. A host may call
    // in as soon as it learns the name, so the objects exist before the name is owned, and
    // registration comes last. On failure it returns early, and the destructor cleans up whatever
    // was done.
    base::Status start() {
        // The vtables must outlive the registrations, hence static. Each call gets this object
        // back as user data.
        static const GDBusInterfaceVTable item_vtable{&SniItem::on_item_call, &SniItem::on_item_property, nullptr, {}};
        static const GDBusInterfaceVTable menu_vtable{&SniItem::on_menu_call, &SniItem::on_menu_property, nullptr, {}};
        GError* error = nullptr;
        item_object_ = g_dbus_connection_register_object(bus_, kItemPath, item_info(), &item_vtable, this, nullptr, &error);
        if (item_object_ == 0) return base::fail("export status item: ", take_error(error));
        menu_object_ = g_dbus_connection_register_object(bus_, kMenuPath, menu_info(), &menu_vtable, this, nullptr, &error);
        if (menu_object_ == 0) return base::fail("export status item menu: ", take_error(error));

        // For example org.kde.StatusNotifierItem-4242-1 for the first item of process 4242.
        const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                                 std::to_string(next_item.fetch_add(1));
        // RequestName answers 1 when this connection became the primary owner. Since queuing is
        // refused, any other answer means another connection holds the name.
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", name.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (!reply) return base::fail("own ", name, ": ", take_error(error));
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
        if (answer != 1) return base::fail("own ", name, ": the name is taken");
        bus_name_ = name;

        // Registers now if a watcher is there, and again whenever one (re)appears.
        watch_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                &SniItem::on_watcher_appeared, nullptr, this, nullptr);
        return {};
    }

    // Width and height go out as signed 32-bit ints in IconPixmap, so larger sizes are refused
    // before anything changes. After NewIcon, hosts read IconPixmap, which is built from the
    // stored icon.
    base::Status set_icon(const std::optional<Pixels>& icon) override {
        if (icon && (icon->width > INT_MAX || icon->height > INT_MAX)) {
            return base::fail("the icon is too large for a status notifier item");
        }
        appearance_.icon = icon;
        emit_item_signal("NewIcon");
        return {};
    }

    // Only the stored appearance changes; ToolTip and Title are built from it on each read, and
    // the signal tells hosts to read again.
    void set_tooltip(const std::optional<std::string>& tooltip) override {
        appearance_.tooltip = tooltip;
        emit_item_signal("NewToolTip");
    }

    void set_title(const std::optional<std::string>& title) override {
        appearance_.title = title;
        emit_item_signal("NewTitle");
    }

    // When the new menu has the same shape, the ids still point at the same positions, so only
    // changed properties are announced, compared against the previous model. Otherwise the
    // revision goes up, and LayoutUpdated for the root (0) prompts hosts to fetch the layout
    // again; GetLayout then returns the new revision.
    void set_menu(const std::optional<MenuEntries>& menu) override {
        DbusMenuModel next;
        next.set(menu.value_or(MenuEntries{}));
        const bool same = next.same_shape(menu_);
        // The previous model is kept alive until announce_properties has compared against it.
        DbusMenuModel previous = std::move(menu_);
        menu_ = std::move(next);
        if (same) {
            announce_properties(previous);
        } else {
            ++revision_;
            g_dbus_connection_emit_signal(bus_, nullptr, kMenuPath, kMenuInterface, "LayoutUpdated",
                                          g_variant_new("(ui)", revision_, 0), nullptr);
        }
    }

    // No signal is sent; ItemIsMenu reflects menu_on_left_click the next time it is read.
    void set_menu_clicks(bool on_left, bool on_right) override {
        appearance_.menu_on_left_click = on_left;
        appearance_.menu_on_right_click = on_right;
    }

    // Always succeeds. The mode changes what ItemIsMenu answers and makes send_click drop every
    // click.
    bool set_native_menu(bool enabled) override {
        native_menu_ = enabled;
        return true;
    }

private:
    // Hosts show the exported menu on a primary click when the item says it is a menu: asked for
    // by native-menu mode, and by "menu on left click" where there is a menu to show.
    bool item_is_menu() const { return native_menu_ || (appearance_.menu_on_left_click && !menu_.empty()); }

    // A signal with no arguments and no destination, so every listener on the bus gets it.
    void emit_item_signal(const char* name) {
        g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, kItemInterface, name, nullptr, nullptr);
    }

    // Same entries, new texts or states: tell the changed items' properties again.
    void announce_properties(const DbusMenuModel& previous) {
        // For each id from 1 (the root carries no entry), both models build full property maps.
        // Where the maps differ, the whole new map goes into updated, and names the old item had
        // but the new one lacks go into removed; for example, an entry that lost its accelerator
        // lists "shortcut". The ids match because the shapes do.
        GVariantBuilder updated;
        g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
        GVariantBuilder removed;
        g_variant_builder_init(&removed, G_VARIANT_TYPE("a(ias)"));
        bool any = false;
        for (std::int32_t id = 1; static_cast<std::size_t>(id) < menu_.size(); ++id) {
            // Sinking makes both floating maps owned here so they can be compared and then
            // released. Adding now with @ takes a reference of its own.
            GVariant* now = g_variant_ref_sink(menu_.properties(id, {}));
            GVariant* before = g_variant_ref_sink(previous.properties(id, {}));
            if (!g_variant_equal(now, before)) {
                any = true;
                g_variant_builder_add(&updated, "(i@a{sv})", id, now);
                std::vector<std::string> gone;
                const auto kept = menu_.property_names(id);
                for (const auto& name : previous.property_names(id)) {
                    if (std::find(kept.begin(), kept.end(), name) == kept.end()) gone.push_back(name);
                }
                if (!gone.empty()) {
                    GVariantBuilder names;
                    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
                    for (const auto& name : gone) g_variant_builder_add(&names, "s", name.c_str());
                    g_variant_builder_add(&removed, "(ias)", id, &names);
                }
            }
            g_variant_unref(now);
            g_variant_unref(before);
        }
        // g_variant_new consumes both builders either way, so the tuple is always built. When
        // nothing changed, it is sunk and freed instead of being sent.
        GVariant* args = g_variant_new("(a(ia{sv})a(ias))", &updated, &removed);
        if (any) {
            g_dbus_connection_emit_signal(bus_, nullptr, kMenuPath, kMenuInterface, "ItemsPropertiesUpdated", args,
                                          nullptr);
        } else {
            g_variant_unref(g_variant_ref_sink(args));
        }
    }

    static void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer self_ptr) {
        // bus_name_ is already set, because start watches only after owning the name.
        auto* self = static_cast<SniItem*>(self_ptr);
        // Asynchronous: the watcher may live on this very thread (tests), and a slow host must
        // never hold up the main loop. The reply is only logged.
        g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", self->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                               self->cancellable_, &SniItem::on_registered, nullptr);
    }

    // A cancelled call means the item was destroyed and is not logged. Other failures are only
    // logged, and the item stays exported.
    static void on_registered(GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply) {
            g_variant_unref(reply);
            return;
        }
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            base::log_line("[tray] status notifier registration failed: ", error->message);
        }
        g_error_free(error);
    }

    // Each protocol call becomes a Down then an Up of one button at the position the host gave.
    void send_click(Button button, gint32 x, gint32 y) {
        if (native_menu_) return;  // the host handles clicks in that mode
        Pointer p{.kind = PointerKind::Click, .x = double(x), .y = double(y), .button = button};
        // After the Down handler runs only locals are touched, so the Up still fires from this
        // copy.
        auto pointer = callbacks_.pointer;  // a handler may drop this item
        if (!pointer) return;
        p.state = ButtonState::Down;
        pointer(p);
        p.state = ButtonState::Up;
        pointer(p);
    }

    // Replies before acting, so the host gets its answer even if a handler destroys the item.
    // Scroll is accepted and ignored; the other three methods all carry (ii), so one read serves
    // them.
    static void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* params, GDBusMethodInvocation* invocation, gpointer self_ptr) {
        auto* self = static_cast<SniItem*>(self_ptr);
        const std::string name = method;
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (name == "Scroll") return;
        gint32 x = 0, y = 0;
        g_variant_get(params, "(ii)", &x, &y);
        if (name == "Activate") self->send_click(Button::Left, x, y);
        if (name == "SecondaryActivate") self->send_click(Button::Middle, x, y);
        if (name == "ContextMenu") self->send_click(Button::Right, x, y);
    }

    // Answers from the stored appearance on every read, so a set_* call shows at the next read.
    // The tooltip text goes in the title field, with an empty icon name, no pixmap and an empty
    // description.
    static GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* property, GError**, gpointer self_ptr) {
        auto* self = static_cast<SniItem*>(self_ptr);
        const std::string name = property;
        const Appearance& a = self->appearance_;
        if (name == "Category") return g_variant_new_string("ApplicationStatus");
        if (name == "Id") return g_variant_new_string(a.id.c_str());
        if (name == "Title") return g_variant_new_string(a.title.value_or("").c_str());
        if (name == "Status") return g_variant_new_string("Active");
        if (name == "WindowId") return g_variant_new_int32(0);
        if (name == "IconPixmap") return pixmaps(a.icon);
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmaps(std::nullopt);
        if (name == "ToolTip") {
            return g_variant_new("(s@a(iiay)ss)", "", pixmaps(std::nullopt), a.tooltip.value_or("").c_str(), "");
        }
        if (name == "ItemIsMenu") return g_variant_new_boolean(self->item_is_menu());
        if (name == "Menu") return g_variant_new_object_path(kMenuPath);
        return g_variant_new_string("");  // the icon names: this item draws its own pixels
    }

    // IconThemePath is the only listed property that reaches the last line, and it is answered
    // with an empty string list.
    static GVariant* on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* property, GError**, gpointer) {
        const std::string name = property;
        if (name == "Version") return g_variant_new_uint32(3);
        if (name == "TextDirection") return g_variant_new_string("ltr");
        if (name == "Status") return g_variant_new_string("normal");
        return g_variant_new_strv(nullptr, 0);
    }

    // Only a "clicked" event on an enabled plain or check entry reaches the callback. Other
    // events, the root, separators and submenus are dropped. A check's state is not toggled here;
    // the callback gets the entry's id.
    void menu_event(gint32 id, const char* event_id) {
        const MenuEntry* entry = menu_.entry(id);
        if (!entry || std::string(event_id) != "clicked" || !entry->enabled) return;
        if (entry->kind == EntryKind::Separator || entry->kind == EntryKind::Submenu) return;
        // The callback and the id are copied first, since the handler may replace the menu and
        // free the entry.
        auto chosen = callbacks_.menu_entry;  // a handler may drop this item
        const std::string entry_id = entry->id;
        if (chosen) chosen(entry_id);
    }

    // Serves the dbusmenu methods from the current model. An unknown id in a single-item method
    // gets InvalidArgs; GetGroupProperties skips unknown ids and EventGroup lists them in
    // idErrors.
    static void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* params, GDBusMethodInvocation* invocation, gpointer self_ptr) {
        auto* self = static_cast<SniItem*>(self_ptr);
        const std::string name = method;
        const DbusMenuModel& menu = self->menu_;
        if (name == "GetLayout") {
            // Depth -1 asks for the whole subtree. The read overwrites both defaults.
            gint32 parent = 0, depth = -1;
            GVariant* names = nullptr;
            g_variant_get(params, "(ii@as)", &parent, &depth, &names);
            const auto wanted = strings_of(names);
            g_variant_unref(names);
            // has is checked first because layout indexes nodes unchecked.
            if (!menu.has(parent)) return unknown_id(invocation, parent);
            // The floating layout is consumed by the reply tuple. The revision lets the host match
            // the answer with the last LayoutUpdated.
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(u@(ia{sv}av))", self->revision_, menu.layout(parent, depth, wanted)));
        } else if (name == "GetGroupProperties") {
            GVariant* ids = nullptr;
            GVariant* names = nullptr;
            g_variant_get(params, "(@ai@as)", &ids, &names);
            const auto wanted = strings_of(names);
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
            GVariantIter iter;
            g_variant_iter_init(&iter, ids);
            gint32 id = 0;
            while (g_variant_iter_next(&iter, "i", &id)) {
                if (menu.has(id)) g_variant_builder_add(&b, "(i@a{sv})", id, menu.properties(id, wanted));
            }
            g_variant_unref(ids);
            g_variant_unref(names);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &b));
        } else if (name == "GetProperty") {
            gint32 id = 0;
            const char* property = nullptr;
            g_variant_get(params, "(i&s)", &id, &property);
            if (!menu.has(id)) return unknown_id(invocation, id);
            // Asks for just this one property. A name the item lacks leaves it out of the map, and
            // the lookup then returns null.
            GVariant* props = g_variant_ref_sink(menu.properties(id, {property}));
            GVariant* value = g_variant_lookup_value(props, property, nullptr);
            g_variant_unref(props);
            if (!value) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                           "no such property");
                return;
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
            g_variant_unref(value);
        } else if (name == "Event") {
            gint32 id = 0;
            const char* event_id = nullptr;
            // Data and timestamp are skipped with null pointers. event_id borrows from params and
            // is copied before the reply, which goes out before the handler runs, as in
            // on_item_call.
            g_variant_get(params, "(i&svu)", &id, &event_id, nullptr, nullptr);
            const std::string event = event_id;
            if (!menu.has(id)) return unknown_id(invocation, id);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            self->menu_event(id, event.c_str());
        } else if (name == "EventGroup") {
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            std::vector<std::pair<gint32, std::string>> events;
            GVariantIter* iter = nullptr;
            g_variant_get(params, "(a(isvu))", &iter);
            gint32 id = 0;
            const char* event_id = nullptr;
            GVariant* data = nullptr;
            guint32 stamp = 0;
            // Each data value comes back as a new reference and is released at once; the event ids
            // are copied into events.
            while (g_variant_iter_next(iter, "(i&svu)", &id, &event_id, &data, &stamp)) {
                g_variant_unref(data);
                if (menu.has(id)) {
                    events.emplace_back(id, event_id);
                } else {
                    g_variant_builder_add(&errors, "i", id);
                }
            }
            g_variant_iter_free(iter);
            // The reply carries only the unknown ids and is sent before any handler runs.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
            // One choice a group: the first handler may change or drop the menu.
            for (const auto& [event_item, event] : events) {
                if (event == "clicked") return self->menu_event(event_item, event.c_str());
            }
        } else if (name == "AboutToShow") {
            // The menu is always complete when exported, so no update is ever asked for.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
        } else if (name == "AboutToShowGroup") {
            // Two empty arrays: nothing to update and no unknown ids.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", nullptr, nullptr));
        }
    }

    static void unknown_id(GDBusMethodInvocation* invocation, gint32 id) {
        const std::string text = "no menu item " + std::to_string(id);
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs", text.c_str());
    }

    GDBusConnection* bus_;
    Appearance appearance_;
    Callbacks callbacks_;
    DbusMenuModel menu_;
    // Starts at 1 and rises by one for each set_menu that changes the menu's shape.
    guint32 revision_ = 1;
    bool native_menu_ = false;
    GCancellable* cancellable_ = nullptr;
    // Zero means not registered; the destructor undoes only the nonzero ones.
    guint item_object_ = 0;
    guint menu_object_ = 0;
    guint watch_ = 0;
    // Empty until RequestName succeeds; the destructor releases the name only after that.
    std::string bus_name_;
};

}  // namespace

// Asks the bus daemon whether any connection owns the watcher name. No session bus, or a failed
// call, counts as no watcher, so create_status_item falls back to the XEmbed item.
bool status_notifier_watcher_present() {
    std::string error_text;
    GDBusConnection* bus = session_bus(error_text);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// The icon size is checked before touching the bus, with the same rule as set_icon. The bus
// reference passes to the item, whose destructor releases it, also when start fails and the item
// is dropped.
base::Result<std::unique_ptr<StatusItem>> create_sni_item(const Appearance& appearance, Callbacks callbacks) {
    if (appearance.icon && (appearance.icon->width > INT_MAX || appearance.icon->height > INT_MAX)) {
        return base::fail("the icon is too large for a status notifier item");
    }
    std::string error_text;
    GDBusConnection* bus = session_bus(error_text);
    if (!bus) return std::unexpected(error_text);
    auto item = std::make_unique<SniItem>(bus, appearance, std::move(callbacks));
    if (auto started = item->start(); !started) return std::unexpected(started.error());
    return item;
}

}  // namespace platform::status_item
