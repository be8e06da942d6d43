#include <gio/gio.h>

#include <string>

#include "platform/shell/bus_owner.h"

namespace platform::shell {
namespace {

// One call to the bus daemon itself; null with the error's text in `error` when it fails.
GVariant* ask_daemon(GDBusConnection* bus, const char* method, GVariant* args, const char* reply, GError** error) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       method, args, G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE, 5'000, nullptr,
                                       error);
}

}  // namespace

base::Result<std::optional<pid_t>> bus_name_owner_pid(std::string_view name) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::string text = error ? error->message : "no session bus";
        if (error) g_error_free(error);
        return base::fail("session bus: ", text);
    }
    const std::string wanted(name);
    // Asking for the owner's pid of a name nobody owns fails with NameHasNoOwner: that is "none".
    GVariant* answer = ask_daemon(bus, "GetConnectionUnixProcessID", g_variant_new("(s)", wanted.c_str()), "(u)", &error);
    std::optional<pid_t> owner;
    std::string failure;
    if (answer) {
        guint32 pid = 0;
        g_variant_get(answer, "(u)", &pid);
        g_variant_unref(answer);
        owner = pid_t(pid);
    } else {
        gchar* remote = error ? g_dbus_error_get_remote_error(error) : nullptr;
        if (!(remote && std::string(remote) == "org.freedesktop.DBus.Error.NameHasNoOwner"))
            failure = error ? error->message : "no answer";
        g_free(remote);
        if (error) g_error_free(error);
    }
    g_object_unref(bus);
    if (!failure.empty()) return base::fail("ask the session bus for the owner of ", wanted, ": ", failure);
    return owner;
}

}  // namespace platform::shell
