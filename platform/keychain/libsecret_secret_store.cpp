// The Secret Service back-end through libsecret's service API (never its "simple" calls, which
// may pick a file back-end on their own).
#include <libsecret/secret.h>

#include <utility>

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

// The items a search answered; the list and its references are ours.
struct Items {
    GList* list = nullptr;
    Items() = default;
    Items(Items&& other) noexcept : list(std::exchange(other.list, nullptr)) {}
    Items& operator=(Items&&) = delete;
    ~Items() { g_list_free_full(list, g_object_unref); }
    bool empty() const { return list == nullptr; }
    SecretItem* front() const { return SECRET_ITEM(list->data); }
};

class SecretServiceEntry final : public SecretEntry {
public:
    SecretServiceEntry(SecretService* service, std::string service_name, std::string account)
        : service_(service), service_name_(std::move(service_name)), account_(std::move(account)) {}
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
    // after it is an error.
    StoreResult<Items> search(SecretSearchFlags extra) {
        Attributes attributes(service_name_, account_);
        GErrorOwner failure;
        Items found;
        found.list = secret_service_search_sync(
            service_, schema(), attributes.table,
            SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | extra), nullptr, &failure.error);
        if (failure.error != nullptr) return std::unexpected(StoreError{false, failure.text("lookup failed")});
        for (GList* item = found.list; item != nullptr; item = item->next)
            if (secret_item_get_locked(SECRET_ITEM(item->data)))
                return std::unexpected(StoreError{false, kLocked});
        return found;
    }

    SecretService* service_;
    std::string service_name_;
    std::string account_;
};

}  // namespace

base::Result<std::unique_ptr<SecretEntry>> open_secret_service_entry(std::string_view service,
                                                                     std::string_view account) {
    GErrorOwner failure;
    SecretService* connected = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &failure.error);
    if (connected == nullptr) return base::fail(failure.text("Secret Service unavailable"));
    return std::make_unique<SecretServiceEntry>(connected, std::string(service), std::string(account));
}

}  // namespace platform::keychain
