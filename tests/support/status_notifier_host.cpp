/*
 * Plays the watcher side of the status-item protocol on a private session-bus connection. `start`
 * connects, exports the watcher interface at /StatusNotifierWatcher, subscribes to every signal
 * and then claims the watcher name, and it returns a host only when all of these steps succeed.
 * Registrations arrive through `on_call`, which appends to the list that `items` and the
 * RegisteredStatusNotifierItems property read back. Every outgoing query goes through
 * `State::call`, which waits for its reply by spinning the main context, so an item served on that
 * same context can answer meanwhile. Replies are unpacked from GVariant into printed text, pixmaps
 * or a flattened menu list.
 */
#include "support/status_notifier_host.h"

#include <gio/gio.h>

#include <optional>

#include "support/main_loop.h"

namespace testing_support {
namespace {

// Introspection data for the exported object: `start` registers its first and only interface.
// Methods and property reads are routed to `on_call` and `on_property`, and of the three declared
// signals, `on_call` emits only StatusNotifierItemRegistered.
constexpr const char* kWatcherXml = R"xml(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
 </interface>
</node>)xml";

// Turns a GError into its message and frees it; a null error gives "unknown error" so callers can
// pass whatever the failed call left.
std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// GLib text form without type annotations, the form `menu_layout` parses back; the GLib-allocated
// string is freed once it has been copied.
std::string printed(GVariant* value) {
    gchar* text = g_variant_print(value, FALSE);
    std::string out = text;
    g_free(text);
    return out;
}

}  // namespace

// Owns the connection and the ids of what was set up on it. Zero or null means that step never
// happened, which lets the destructor undo a `start` that stopped part-way.
struct StatusNotifierHost::State {
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint object = 0;
    guint signal_subscription = 0;
    std::vector<std::string> items;
    std::vector<std::string> signals;
    // Written only by `menu_layout`, from the revision GetLayout returns.
    unsigned revision = 0;

    // Calls and waits by running the main context; the reply, or the error text.
    base::Result<GVariant*> call(const std::string& service, const std::string& path, const char* interface,
                                 const char* method, GVariant* args) {
        struct Pending {
            bool done = false;
            GVariant* reply = nullptr;
            std::string error;
        };
        // Heap-allocated so the completion callback, run from the main context during the spin
        // below, has a record to fill in.
        auto* pending = new Pending;
        g_dbus_connection_call(
            bus, service.c_str(), path.c_str(), interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer p) {
                auto* pending = static_cast<Pending*>(p);
                GError* error = nullptr;
                pending->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (!pending->reply) pending->error = take_error(error);
                pending->done = true;
            },
            pending);
        // The call's own 5 s limit always ends it, so the pending record is never left behind.
        spin_until([&] { return pending->done; }, std::chrono::seconds(30));
        // The reply returned here belongs to the caller, and each caller in this file unrefs it
        // after reading.
        std::unique_ptr<Pending> owned(pending);
        if (!owned->done) return base::fail(method, ": no answer");
        if (!owned->reply) return base::fail(method, ": ", owned->error);
        return owned->reply;
    }

    // Serves both declared methods, each of which takes one string. Only
    // RegisterStatusNotifierItem changes state; RegisterStatusNotifierHost is just acknowledged.
    static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer self_ptr) {
        auto* self = static_cast<State*>(self_ptr);
        const char* service = nullptr;
        // "&s" borrows the string from `params`, so it is copied into a std::string before being
        // kept.
        g_variant_get(params, "(&s)", &service);
        if (std::string(method) == "RegisterStatusNotifierItem") {
            // A path alone names an object of the caller.
            self->items.push_back(service[0] == '/' ? std::string(sender) : std::string(service));
            g_dbus_connection_emit_signal(self->bus, nullptr, "/StatusNotifierWatcher",
                                          "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                          g_variant_new("(s)", service), nullptr);
        }
        // Both methods answer with an empty reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // Answers the three read-only properties: fixed values for two of them and the registered
    // items for the rest.
    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                 GError**, gpointer self_ptr) {
        auto* self = static_cast<State*>(self_ptr);
        const std::string property = name;
        if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (property == "ProtocolVersion") return g_variant_new_int32(0);
        // Reached for RegisteredStatusNotifierItems, built fresh from `items` on each read, so it
        // is empty before any registration.
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
        for (const auto& item : self->items) g_variant_builder_add(&b, "s", item.c_str());
        return g_variant_builder_end(&b);
    }

    // The subscription has no filters, so every signal on the connection arrives here. Only names
    // from the item and dbusmenu interfaces are kept, in arrival order.
    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* name,
                          GVariant*, gpointer self_ptr) {
        const std::string iface = interface;
        if (iface == "org.kde.StatusNotifierItem" || iface == "com.canonical.dbusmenu") {
            static_cast<State*>(self_ptr)->signals.emplace_back(name);
        }
    }

    // Undoes setup in reverse: the subscription and the exported object both hold this State as
    // user data, so they are removed before the connection is closed and released.
    ~State() {
        if (signal_subscription != 0) g_dbus_connection_signal_unsubscribe(bus, signal_subscription);
        if (object != 0) g_dbus_connection_unregister_object(bus, object);
        if (node) g_dbus_node_info_unref(node);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
    }
};

// Sets the watcher up in order: connect, export, subscribe, then claim the name.
base::Result<std::unique_ptr<StatusNotifierHost>> StatusNotifierHost::start() {
    // Any early return destroys `state`, and its destructor releases whatever had been set up by
    // then.
    auto state = std::make_unique<State>();
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) return base::fail("session bus address: ", take_error(error));
    // A connection of its own rather than the shared session bus, so the destructor can close it
    // without touching other users of the bus.
    state->bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!state->bus) return base::fail("connect to the session bus: ", take_error(error));
    // Closing this connection, as the destructor does, must not end the process.
    g_dbus_connection_set_exit_on_close(state->bus, FALSE);

    state->node = g_dbus_node_info_new_for_xml(kWatcherXml, &error);
    if (!state->node) return base::fail("watcher interface: ", take_error(error));
    // No set_property handler, since every declared property is read-only.
    static const GDBusInterfaceVTable vtable{&State::on_call, &State::on_property, nullptr, {}};
    state->object = g_dbus_connection_register_object(state->bus, "/StatusNotifierWatcher",
                                                      state->node->interfaces[0], &vtable, state.get(), nullptr,
                                                      &error);
    if (state->object == 0) return base::fail("export the watcher: ", take_error(error));
    // All-null filters subscribe to every signal from every sender, path and interface;
    // `on_signal` does the filtering.
    state->signal_subscription =
        g_dbus_connection_signal_subscribe(state->bus, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &State::on_signal, state.get(), nullptr);

    // Asked only after the object is exported, so the object is already in place once the name is
    // owned.
    auto owned = state->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u));
    if (!owned) return std::unexpected(owned.error());
    guint32 answer = 0;
    g_variant_get(*owned, "(u)", &answer);
    g_variant_unref(*owned);
    // Any answer other than 1 is treated as the name being taken.
    if (answer != 1) return base::fail("the watcher name is taken");
    return std::unique_ptr<StatusNotifierHost>(new StatusNotifierHost(std::move(state)));
}

StatusNotifierHost::StatusNotifierHost(std::unique_ptr<State> state) : state_(std::move(state)) {}
StatusNotifierHost::~StatusNotifierHost() = default;

const std::vector<std::string>& StatusNotifierHost::items() const { return state_->items; }
const std::vector<std::string>& StatusNotifierHost::signals_seen() const { return state_->signals; }
void StatusNotifierHost::clear_signals() { state_->signals.clear(); }
unsigned StatusNotifierHost::last_revision() const { return state_->revision; }

// Reads the property through org.freedesktop.DBus.Properties.Get and returns the inner value as
// GLib prints it, so a string comes back in quotes.
base::Result<std::string> StatusNotifierHost::item_property(const std::string& service, const std::string& name) {
    auto reply = state_->call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()));
    if (!reply) return std::unexpected(reply.error());
    GVariant* value = nullptr;
    g_variant_get(*reply, "(v)", &value);
    std::string text = printed(value);
    g_variant_unref(value);
    g_variant_unref(*reply);
    return text;
}

// Collects every (width, height, bytes) entry of IconPixmap, in the order the item sends them.
base::Result<std::vector<StatusNotifierHost::Pixmap>> StatusNotifierHost::icon_pixmaps(const std::string& service) {
    auto reply = state_->call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.kde.StatusNotifierItem", "IconPixmap"));
    if (!reply) return std::unexpected(reply.error());
    GVariant* value = nullptr;
    g_variant_get(*reply, "(v)", &value);
    std::vector<Pixmap> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    while (g_variant_iter_next(&iter, "(ii@ay)", &width, &height, &bytes)) {
        gsize n = 0;
        // Element size 1 reads the array as raw bytes, which are copied into the Pixmap before
        // `bytes` is released.
        const auto* data = static_cast<const unsigned char*>(g_variant_get_fixed_array(bytes, &n, 1));
        out.push_back({width, height, std::vector<unsigned char>(data, data + n)});
        g_variant_unref(bytes);
    }
    g_variant_unref(value);
    g_variant_unref(*reply);
    return out;
}

// Sends the method with (x, y) as two int32 arguments and discards any reply contents.
base::Status StatusNotifierHost::item_call(const std::string& service, const std::string& method, int x, int y) {
    auto reply = state_->call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method.c_str(),
                              g_variant_new("(ii)", x, y));
    if (!reply) return std::unexpected(reply.error());
    g_variant_unref(*reply);
    return {};
}

namespace {

// Walks the layout depth-first, appending each entry before its children, with the parent id it
// was found under. The root (id 0) is not appended, but its children record 0 as their parent.
// Keys absent from an entry leave the HostMenuItem defaults.
void flatten(GVariant* node, int parent, std::vector<HostMenuItem>& out) {
    gint32 id = 0;
    GVariant* props = nullptr;
    GVariant* children = nullptr;
    g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
    HostMenuItem item{.id = id, .parent = parent};
    const char* text = nullptr;
    if (g_variant_lookup(props, "type", "&s", &text)) item.type = text;
    if (g_variant_lookup(props, "label", "&s", &text)) item.label = text;
    if (g_variant_lookup(props, "toggle-type", "&s", &text)) item.toggle_type = text;
    if (g_variant_lookup(props, "children-display", "&s", &text)) item.children_display = text;
    // Read through a gboolean, GLib's int-sized boolean, then narrowed into the bool field.
    gboolean enabled = TRUE;
    if (g_variant_lookup(props, "enabled", "b", &enabled)) item.enabled = enabled;
    g_variant_lookup(props, "toggle-state", "i", &item.toggle_state);
    if (GVariant* shortcut = g_variant_lookup_value(props, "shortcut", nullptr)) {
        item.shortcut = printed(shortcut);
        g_variant_unref(shortcut);
    }
    // Skips only the root; every other node is appended.
    if (id != 0) out.push_back(item);
    GVariantIter iter;
    g_variant_iter_init(&iter, children);
    GVariant* child = nullptr;
    while (g_variant_iter_next(&iter, "v", &child)) {
        flatten(child, id, out);
        g_variant_unref(child);
    }
    g_variant_unref(props);
    g_variant_unref(children);
}

}  // namespace

// Finds the menu's object path through the Menu property, fetches the whole tree with GetLayout,
// and flattens it.
base::Result<std::vector<HostMenuItem>> StatusNotifierHost::menu_layout(const std::string& service) {
    auto path = item_property(service, "Menu");
    if (!path) return std::unexpected(path.error());
    // Printed as '/MenuBar'.
    const auto open = path->find('\'');
    // For the printed text '/MenuBar', `open` is 0 and `rfind` is 9, so substr(1, 8) yields
    // /MenuBar.
    const std::string menu_path = path->substr(open + 1, path->rfind('\'') - open - 1);
    const char* const no_names[] = {nullptr};
    // Parent 0, depth -1 and an empty property-name list ask dbusmenu for the whole tree with all
    // properties.
    auto reply = state_->call(service, menu_path, "com.canonical.dbusmenu", "GetLayout",
                              g_variant_new("(ii^as)", 0, -1, no_names));
    if (!reply) return std::unexpected(reply.error());
    guint32 revision = 0;
    GVariant* layout = nullptr;
    g_variant_get(*reply, "(u@(ia{sv}av))", &revision, &layout);
    // Kept for `last_revision`, even though the layout itself is returned as a fresh list.
    state_->revision = revision;
    std::vector<HostMenuItem> items;
    flatten(layout, -1, items);
    g_variant_unref(layout);
    g_variant_unref(*reply);
    return items;
}

// Sends the event to the fixed path /MenuBar with an empty string as data and timestamp 0.
base::Status StatusNotifierHost::menu_event(const std::string& service, int id, const std::string& event) {
    auto reply = state_->call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                              g_variant_new("(isvu)", id, event.c_str(), g_variant_new_string(""), 0u));
    if (!reply) return std::unexpected(reply.error());
    g_variant_unref(*reply);
    return {};
}

// Parses the argument text as a GVariant and calls the method at /MenuBar. A parse failure is
// reported before any call is made.
base::Result<std::string> StatusNotifierHost::menu_call(const std::string& service, const std::string& method,
                                                        const std::string& args_text) {
    GError* error = nullptr;
    GVariant* args = g_variant_parse(nullptr, args_text.c_str(), nullptr, nullptr, &error);
    if (!args) return base::fail("arguments: ", take_error(error));
    auto reply = state_->call(service, "/MenuBar", "com.canonical.dbusmenu", method.c_str(), args);
    if (!reply) return std::unexpected(reply.error());
    std::string text = printed(*reply);
    g_variant_unref(*reply);
    return text;
}

}  // namespace testing_support
