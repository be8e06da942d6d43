/*
 * Stands in for a desktop notification service on the session bus so tests can see what was sent.
 * start opens a private connection, registers the interface in kInterface with on_call as its
 * handler, then asks the bus for the well-known name, returning the server only once that
 * succeeds. on_call appends each Notify to State under its mutex, and received() copies the list
 * out from the test's thread. The destructor unregisters the object before closing the connection.
 */
#include "support/notification_server.h"

#include <gio/gio.h>

#include <mutex>

namespace testing_support {

namespace {

// Introspection data for the four methods; Notify's argument list here must match the format
// string on_call unpacks.
constexpr const char* kInterface = R"XML(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
  </interface>
</node>)XML";

}  // namespace

// Reached both from the test's thread and from bus callbacks, which get a raw pointer to it.
struct NotificationServer::State {
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint object = 0;
    // Guards received; the handles are set once in start.
    mutable std::mutex mutex;
    std::vector<ReceivedNotification> received;
};

namespace {

// Dispatches on the method name; every call is answered, so no caller waits out its timeout.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* args,
             GDBusMethodInvocation* invocation, gpointer data) {
    auto* state = static_cast<NotificationServer::State*>(data);
    const std::string name = method;
    if (name == "Notify") {
        const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        guint32 replaces = 0;
        gint32 expire = 0;
        GVariant* actions = nullptr;
        GVariant* hints = nullptr;
        // '&s' borrows strings from args, so they are copied into got right away; '@' hands back
        // new references to actions and hints, released below.
        g_variant_get(args, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &expire);
        ReceivedNotification got{app, icon, summary, body, ""};
        const gchar* entry = nullptr;
        // Without the hint, desktop_entry stays empty.
        if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) got.desktop_entry = entry;
        g_variant_unref(actions);
        g_variant_unref(hints);
        guint32 id = 0;
        {
            std::lock_guard lock(state->mutex);
            state->received.push_back(std::move(got));
            // The id is the count after appending, so the first notification gets 1 and the second
            // 2; ids are never reused.
            id = guint32(state->received.size());
        }
        return g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    }
    if (name == "GetCapabilities") {
        // Advertises only body text.
        const gchar* caps[] = {"body", nullptr};
        return g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    }
    if (name == "GetServerInformation")
        return g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "mivor", "1", "1.2"));
    // CloseNotification and any other method get an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Method calls only; no property getter or setter.
const GDBusInterfaceVTable kVTable = {on_call, nullptr, nullptr, {}};

// Takes the GError, frees it and returns its message.
std::string take(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

base::Result<std::unique_ptr<NotificationServer>> NotificationServer::start() {
    auto state = std::make_unique<State>();
    GError* error = nullptr;
    // A connection of its own, so its object and name go away when this server closes it.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) return base::fail("session bus address: ", take(error));
    // The message-bus flag makes the connection register with the bus and get a unique name, which
    // RequestName needs.
    state->bus = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!state->bus) return base::fail("connect: ", take(error));
    state->node = g_dbus_node_info_new_for_xml(kInterface, &error);
    if (!state->node) return base::fail("interface: ", take(error));
    state->object = g_dbus_connection_register_object(state->bus, "/org/freedesktop/Notifications",
                                                      state->node->interfaces[0], &kVTable, state.get(), nullptr, &error);
    if (state->object == 0) return base::fail("register: ", take(error));
    // DO_NOT_QUEUE: a name already owned is a failure, not a wait.
    GVariant* reply = g_dbus_connection_call_sync(state->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    // Wrapped before the reply is checked, so the failures below still run the destructor, which
    // unregisters the object and closes the connection.
    auto server = std::unique_ptr<NotificationServer>(new NotificationServer(std::move(state)));
    if (!reply) return base::fail("request name: ", take(error));
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // In the RequestName reply, 1 means this connection became the primary owner; with no
    // queueing, any other answer means another owner holds it.
    if (result != 1) return base::fail("org.freedesktop.Notifications is owned by someone else");
    return server;
}

NotificationServer::NotificationServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Unregisters before closing and releasing the bus, and frees the node info, whose interface the
// registration used, last.
NotificationServer::~NotificationServer() {
    if (!state_) return;
    if (state_->bus) {
        if (state_->object) g_dbus_connection_unregister_object(state_->bus, state_->object);
        g_dbus_connection_close_sync(state_->bus, nullptr, nullptr);
        g_object_unref(state_->bus);
    }
    if (state_->node) g_dbus_node_info_unref(state_->node);
}

// Copies under the lock, giving the caller a snapshot while calls keep arriving.
std::vector<ReceivedNotification> NotificationServer::received() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

}  // namespace testing_support
