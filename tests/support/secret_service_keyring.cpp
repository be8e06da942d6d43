/*
 * Drives the session's Secret Service over D-Bus for tests. The constructor connects to the
 * session bus and resolves the "default" alias to a collection path, which lock and unlock then
 * name. Each service call goes through one synchronous helper that turns a failed call into a test
 * failure and a null answer, so callers only skip their cleanup. Unlocking opens a plain session
 * and sends the password as its secret. wait_for_unlock_prompt polls X window facts for the
 * prompt's title.
 */
#include "support/secret_service_keyring.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "support/x11_window_facts.h"

namespace testing_keyring {
namespace {

// The interface name for ReadAlias, Lock and OpenSession; unlocking uses a different interface.
constexpr const char* kService = "org.freedesktop.Secret.Service";

// A call to the Secret Service on the session bus; answers its reply, or none after a test
// failure naming the method.
GVariant* secret_service_call(GDBusConnection* bus, const char* interface, const char* method, GVariant* args,
                              const GVariantType* reply) {
    GError* error = nullptr;
    // Blocks for up to 10 seconds (10'000 ms); a null `reply` type skips checking the reply's
    // shape.
    GVariant* answer = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                   interface, method, args, reply, G_DBUS_CALL_FLAGS_NONE, 10'000,
                                                   nullptr, &error);
    // A failure is recorded without aborting the test, so every caller must handle a null answer.
    EXPECT_NE(answer, nullptr) << method << ": " << (error ? error->message : "");
    if (error) g_error_free(error);
    return answer;
}

}  // namespace

// Keeps the GIO type out of the header, so users of DefaultKeyring need not include gio.
struct DefaultKeyring::Bus {
    GDBusConnection* connection = nullptr;
};

DefaultKeyring::DefaultKeyring() : bus_(new Bus{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)}) {
    if (!bus_->connection) return;
    if (GVariant* alias = secret_service_call(bus_->connection, kService, "ReadAlias", g_variant_new("(s)", "default"),
                                              G_VARIANT_TYPE("(o)"))) {
        const char* path = nullptr;
        // "&o" borrows a pointer into `alias`, so it is copied into path_ before the unref below.
        g_variant_get(alias, "(&o)", &path);
        path_ = path;
        g_variant_unref(alias);
    }
}

DefaultKeyring::~DefaultKeyring() {
    if (bus_->connection) g_object_unref(bus_->connection);
    delete bus_;
}

// A path of "/" is the Secret Service's answer when no collection carries the alias.
bool DefaultKeyring::found() const { return bus_->connection && !path_.empty() && path_ != "/"; }

void DefaultKeyring::let_the_desktop_prompt() {
    const char* display = std::getenv("DISPLAY");
    // ASSERT in a void function returns early, so no call is made without a display.
    ASSERT_NE(display, nullptr);
    GVariantBuilder environment;
    g_variant_builder_init(&environment, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&environment, "{ss}", "DISPLAY", display);
    GError* error = nullptr;
    GVariant* done = g_dbus_connection_call_sync(bus_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "UpdateActivationEnvironment",
                                                 g_variant_new("(a{ss})", &environment), nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
    EXPECT_NE(done, nullptr) << "UpdateActivationEnvironment: " << (error ? error->message : "");
    if (error) g_error_free(error);
    if (done) g_variant_unref(done);
}

void DefaultKeyring::lock() {
    const char* paths[] = {path_.c_str(), nullptr};
    if (GVariant* locked = secret_service_call(bus_->connection, kService, "Lock", g_variant_new("(^ao)", paths), nullptr))
        g_variant_unref(locked);
}

void DefaultKeyring::unlock(const std::string& password) {
    GVariant* opened = secret_service_call(bus_->connection, kService, "OpenSession",
                                           g_variant_new("(sv)", "plain", g_variant_new_string("")),
                                           G_VARIANT_TYPE("(vo)"));
    if (!opened) return;
    GVariant* output = nullptr;
    const char* session = nullptr;
    // `output` is a new reference (released below); `session` points into `opened`, which
    // therefore outlives the unlock call.
    g_variant_get(opened, "(v&o)", &output, &session);
    // The secret is (session, empty parameters, password bytes, content type), sent as-is because
    // the session is "plain".
    GVariant* master = g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                                     g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1),
                                     "text/plain");
    if (GVariant* done = secret_service_call(bus_->connection, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                             "UnlockWithMasterPassword",
                                             g_variant_new("(o@(oayays))", path_.c_str(), master), nullptr))
        g_variant_unref(done);
    g_variant_unref(output);
    g_variant_unref(opened);
}

bool wait_for_unlock_prompt(bool shown, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // Checks at least once, so a prompt already in the wanted state answers true at once;
    // otherwise polls every 50 ms.
    while (testing_x11::read_window(kUnlockPromptTitle).mapped != shown) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace testing_keyring
