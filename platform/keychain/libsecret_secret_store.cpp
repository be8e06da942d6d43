// The Secret Service back-end through libsecret's service API (never its "simple" calls, which
// may pick a file back-end on their own).
#include <libsecret/secret.h>

#include <chrono>
#include <utility>
#include <vector>

#include "platform/keychain/secret_store.h"

namespace platform::keychain {

namespace {

// Items carry the two attributes only; the schema name is not matched, so an item stored by
// another build of the program is found again.
const SecretSchema* schema() {
    static const SecretSchema instance = {
        "app.mivorhub.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &instance;
}

struct GErrorOwner {
    GError* error = nullptr;
    ~GErrorOwner() {
        if (error != nullptr) g_error_free(error);
    }
    std::string text(std::string_view fallback) const {
        return error != nullptr && error->message != nullptr ? std::string(error->message) : std::string(fallback);
    }
};

// The item's attributes; the texts are borrowed from the entry.
struct Attributes {
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    Attributes(const std::string& service, const std::string& account) {
        g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
        g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

constexpr const char* kLocked = "the keyring is locked; unlock it and try again";

constexpr const char* kSecretsName = "org.freedesktop.secrets";
constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";

// One run of a prompt of the store (the desktop's "Unlock" window), waited for on a main context
// of this thread's own, never the program's main loop.
struct PromptRun {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    bool completed = false;
    bool dismissed = true;
    PromptRun() { g_main_context_push_thread_default(context); }
    ~PromptRun() {
        g_main_context_pop_thread_default(context);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }
    PromptRun(const PromptRun&) = delete;
    PromptRun& operator=(const PromptRun&) = delete;

    static void on_completed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* parameters, gpointer self_ptr) {
        auto* self = static_cast<PromptRun*>(self_ptr);
        gboolean dismissed = TRUE;
        if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) g_variant_get(parameters, "(bv)", &dismissed, nullptr);
        self->completed = true;
        self->dismissed = dismissed;
        g_main_loop_quit(self->loop);
    }
    static gboolean on_limit(gpointer self_ptr) {
        g_main_loop_quit(static_cast<PromptRun*>(self_ptr)->loop);
        return G_SOURCE_REMOVE;
    }
};

GVariant* call_secrets(GDBusConnection* bus, const std::string& path, const char* interface, const char* method,
                       GVariant* args, const GVariantType* reply, GError** error) {
    return g_dbus_connection_call_sync(bus, kSecretsName, path.c_str(), interface, method, args, reply,
                                       G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error);
}

// Shows the prompt and waits for the user at most `limit`; true when the user went through with
// it. A prompt still open then stays for the user to answer (an unlock given later holds for the
// next command): it is not dismissed, since gnome-keyring aborts on the dismissal of an unlock
// prompt that is on screen, taking every secret of the session with it.
bool run_prompt(GDBusConnection* bus, const std::string& path, std::chrono::milliseconds limit) {
    PromptRun run;
    const guint subscription = g_dbus_connection_signal_subscribe(
        bus, nullptr, kPromptInterface, "Completed", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &PromptRun::on_completed, &run, nullptr);
    GErrorOwner failure;
    GVariant* shown = call_secrets(bus, path, kPromptInterface, "Prompt", g_variant_new("(s)", ""), nullptr, &failure.error);
    if (shown != nullptr) {
        g_variant_unref(shown);
        GSource* timer = g_timeout_source_new(guint(limit.count()));
        g_source_set_callback(timer, &PromptRun::on_limit, &run, nullptr);
        g_source_attach(timer, run.context);
        g_main_loop_run(run.loop);
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    return run.completed && !run.dismissed;
}

// The items a search answered; the list and its references are ours.
struct Items {
    GList* list = nullptr;
    Items() = default;
    Items(Items&& other) noexcept : list(std::exchange(other.list, nullptr)) {}
    Items& operator=(Items&& other) noexcept {
        std::swap(list, other.list);
        return *this;
    }
    ~Items() { g_list_free_full(list, g_object_unref); }
    bool empty() const { return list == nullptr; }
    SecretItem* front() const { return SECRET_ITEM(list->data); }
};

class SecretServiceEntry final : public SecretEntry {
public:
    SecretServiceEntry(SecretService* service, std::string service_name, std::string account,
                       std::chrono::milliseconds prompt_limit)
        : service_(service), service_name_(std::move(service_name)), account_(std::move(account)),
          prompt_limit_(prompt_limit) {}
    ~SecretServiceEntry() override { g_object_unref(service_); }

    StoreResult<std::string> read() override {
        auto found = search(SECRET_SEARCH_LOAD_SECRETS);
        if (!found) return std::unexpected(found.error());
        if (found->empty()) return std::unexpected(StoreError{true, "no matching entry found"});
        SecretValue* value = secret_item_get_secret(found->front());
        if (value == nullptr) return std::unexpected(StoreError{false, "lookup failed: the item has no secret"});
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        std::string secret(bytes, length);
        secret_value_unref(value);
        if (!g_utf8_validate(secret.data(), gssize(secret.size()), nullptr))
            return std::unexpected(StoreError{false, "the stored secret is not UTF-8 text"});
        return secret;
    }

    StoreResult<void> write(std::string_view secret) override {
        Attributes attributes(service_name_, account_);
        SecretValue* value = secret_value_new(secret.data(), gssize(secret.size()), "text/plain");
        const std::string label = service_name_ + " " + account_;
        // Storing into a locked keyring would ask to unlock it with no limit on the wait.
        if (auto opened = unlock_default_collection(); !opened) {
            secret_value_unref(value);
            return opened;
        }
        GErrorOwner failure;
        const gboolean stored = secret_service_store_sync(service_, schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                                          label.c_str(), value, nullptr, &failure.error);
        secret_value_unref(value);
        if (!stored) return std::unexpected(StoreError{false, failure.text("store failed")});
        return {};
    }

    StoreResult<void> remove() override {
        auto found = search(SECRET_SEARCH_NONE);
        if (!found) return std::unexpected(found.error());
        if (found->empty()) return std::unexpected(StoreError{true, "no matching entry found"});
        for (GList* item = found->list; item != nullptr; item = item->next) {
            GErrorOwner failure;
            if (!secret_item_delete_sync(SECRET_ITEM(item->data), nullptr, &failure.error))
                return std::unexpected(StoreError{false, failure.text("delete failed")});
        }
        return {};
    }

private:
    // The items of (service, account), unlocked first: the store answers a locked item as if there
    // were none, so a token would look absent and a delete would seem done while it stays. The
    // unlock goes through the store's own prompt where the desktop has one; an item still locked
    // after it is an error, and so is a prompt left unanswered for the time limit.
    StoreResult<Items> search(SecretSearchFlags extra) {
        auto found = search_once(extra);
        if (!found) return found;
        std::vector<std::string> locked;
        for (GList* item = found->list; item != nullptr; item = item->next)
            if (secret_item_get_locked(SECRET_ITEM(item->data)))
                locked.emplace_back(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item->data)));
        if (locked.empty()) return found;
        if (auto opened = unlock(locked); !opened) return std::unexpected(opened.error());
        found = search_once(extra);
        if (!found) return found;
        for (GList* item = found->list; item != nullptr; item = item->next)
            if (secret_item_get_locked(SECRET_ITEM(item->data))) return std::unexpected(StoreError{false, kLocked});
        return found;
    }

    // libsecret's own unlock waits for the prompt with no limit, and a cancelled wait never ends:
    // the unlock is asked over the bus here, and its prompt waited for at most the limit.
    StoreResult<Items> search_once(SecretSearchFlags extra) {
        Attributes attributes(service_name_, account_);
        GErrorOwner failure;
        Items found;
        found.list = secret_service_search_sync(service_, schema(), attributes.table,
                                                SecretSearchFlags(SECRET_SEARCH_ALL | extra), nullptr, &failure.error);
        if (failure.error != nullptr) return std::unexpected(StoreError{false, failure.text("lookup failed")});
        return found;
    }

    StoreResult<void> unlock(const std::vector<std::string>& paths) {
        GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service_));
        GVariantBuilder objects;
        g_variant_builder_init(&objects, G_VARIANT_TYPE("ao"));
        for (const auto& path : paths) g_variant_builder_add(&objects, "o", path.c_str());
        GErrorOwner failure;
        GVariant* reply = call_secrets(bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Unlock",
                                       g_variant_new("(ao)", &objects), G_VARIANT_TYPE("(aoo)"), &failure.error);
        if (reply == nullptr) return std::unexpected(StoreError{false, failure.text("unlock failed")});
        const char* prompt = nullptr;
        g_variant_get(reply, "(@ao&o)", nullptr, &prompt);
        const std::string prompt_path = prompt != nullptr ? prompt : "/";
        g_variant_unref(reply);
        if (prompt_path == "/" || run_prompt(bus, prompt_path, prompt_limit_)) return {};
        return std::unexpected(StoreError{false, kLocked});
    }

    StoreResult<void> unlock_default_collection() {
        GErrorOwner failure;
        SecretCollection* collection = secret_collection_for_alias_sync(service_, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &failure.error);
        if (collection == nullptr) return {};  // none yet: storing makes it
        const bool locked = secret_collection_get_locked(collection);
        const std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection));
        g_object_unref(collection);
        if (!locked) return {};
        return unlock({path});
    }

    SecretService* service_;
    std::string service_name_;
    std::string account_;
    std::chrono::milliseconds prompt_limit_;
};

}  // namespace

base::Result<std::unique_ptr<SecretEntry>> open_secret_service_entry(std::string_view service,
                                                                     std::string_view account) {
    return open_secret_service_entry_within(service, account, kUnlockPromptLimit);
}

base::Result<std::unique_ptr<SecretEntry>> open_secret_service_entry_within(std::string_view service,
                                                                            std::string_view account,
                                                                            std::chrono::milliseconds prompt_limit) {
    GErrorOwner failure;
    SecretService* connected = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &failure.error);
    if (connected == nullptr) return base::fail(failure.text("Secret Service unavailable"));
    return std::make_unique<SecretServiceEntry>(connected, std::string(service), std::string(account), prompt_limit);
}

}  // namespace platform::keychain
