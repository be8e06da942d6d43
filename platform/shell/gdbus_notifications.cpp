/*
 * Reads a page's notification call, sends it to the desktop's notification service with an
 * asynchronous Notify call on the session bus, and answers the page when the reply arrives. The
 * heap-allocated Done travels as the call's user data, and the completion callback takes ownership
 * of it. There is no consent step, so permission, listing and channel commands get fixed answers:
 * granted, empty arrays or null.
 */
#include <gio/gio.h>

#include <array>
#include <memory>

#include "platform/shell/add_on_kit.h"
#include "platform/shell/notifications.h"

namespace platform::shell {
namespace {

using Done = std::function<void(base::Result<std::uint32_t>)>;

// Wrapping the Done from send_notification in a unique_ptr frees it on both the failure and the
// success path.
void notified(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Done> done(static_cast<Done*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        std::string text = error->message;
        g_error_free(error);
        return (*done)(base::fail("notify: ", text));
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    (*done)(std::uint32_t(id));
}

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    for (auto n : names)
        if (n == name) return true;
    return false;
}

}  // namespace

// kit::option accepts title, body and icon either under "options" or at the top level. Only the
// title is required, and a missing or non-string body or icon becomes empty text.
base::Result<Notification> read_notification(const base::json::Value& args) {
    const auto* title = kit::option(args, "title");
    if (!title || !title->string()) return base::fail("missing field `title`");
    return Notification{.title = *title->string(),
                        .body = kit::text_or(kit::option(args, "body")),
                        .icon = kit::text_or(kit::option(args, "icon"))};
}

void send_notification(const Notification& notification, std::string app_name, Done done) {
    GError* error = nullptr;
    // When no session bus is reached, done is called right here, before this function returns.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::string text = error ? error->message : "no session bus";
        if (error) g_error_free(error);
        return done(base::fail("notify: ", text));
    }
    // The actions list stays empty. The only hint is desktop-entry, which the notification spec
    // uses to tie the notification to a desktop file.
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("mivor"));
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
    GVariant* args = g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, notification.icon.c_str(),
                                   notification.title.c_str(), notification.body.c_str(), &actions, &hints, -1);
    // replaces_id 0 asks for a new notification, and expire_timeout -1 leaves its lifetime to the
    // server. The reply, or a failure after 10 seconds, goes to notified together with the moved
    // Done.
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify", args, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, notified, new Done(std::move(done)));
    // Only the reference from g_bus_get_sync is released here. The call in flight keeps the
    // connection alive that it needs.
    g_object_unref(bus);
}

AddOn notification_add_on(std::string app_name) {
    return {.name = std::string(kNotificationAddOn),
            .command = [app_name = std::move(app_name)](App&, std::string_view name, Invocation& call) {
                // "notify" and "show" are the same command.
                if (name == "notify" || name == "show") {
                    auto notification = read_notification(call.args());
                    if (!notification) return call.resolver.error(notification.error()), true;
                    // A successful send answers null, and the id the service returned is
                    // discarded.
                    send_notification(*notification, app_name, [resolver = call.resolver](base::Result<std::uint32_t> sent) {
                        sent ? resolver.json(nullptr) : resolver.error(sent.error());
                    });
                    return true;
                }
                // With no consent step, permission queries always report granted.
                if (one_of(name, {"is_permission_granted"})) return call.resolver.json(true), true;
                if (one_of(name, {"request_permission", "permission_state"})) return call.resolver.json("granted"), true;
                if (name == "check_permissions")
                    return call.resolver.json(base::json::Object{{"display", "granted"}}), true;
                // Nothing is tracked after sending, so listing queries always answer an empty
                // array.
                if (one_of(name, {"get_active", "get_pending", "list_channels"}))
                    return call.resolver.json(base::json::Array{}), true;
                // Commands that would act on notifications, channels or listeners are accepted, do
                // nothing and answer null.
                if (one_of(name, {"batch", "cancel", "create_channel", "delete_channel", "register_action_types",
                                  "register_listener", "remove_active", "remove_listener"}))
                    return call.resolver.json(nullptr), true;
                // Any other name is reported as not handled here.
                return false;
            }};
}

}  // namespace platform::shell
