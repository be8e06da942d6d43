/*
 * Reads, writes and removes the refresh token through a replaceable opener of secret-store
 * entries, and deletes the legacy token file. Each token command takes command_mutex, gets the
 * current opener, opens the fixed service and account item and acts on it, turning the store's
 * errors into prefixed texts. A missing item counts as no token on read and as done on remove.
 */
#include "commands/keychain.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include "base/seam.h"
#include "base/utf8.h"
#include "commands/app_dirs.h"

namespace commands {

namespace {

// Guards only the swap and the copying of the opener, never a call into the store.
std::mutex store_mutex;
// The commands run on the blocking pool, where one may wait on the store's unlock prompt; they
// still go to the store one at a time, so a save and a clear the page sent in turn land in turn.
std::mutex command_mutex;
OpenSecretEntry& current_store() {
    static OpenSecretEntry instance;
    return instance;
}

}  // namespace

// Answers a copy, so the store is opened after store_mutex is released.
OpenSecretEntry secret_store() {
    std::lock_guard lock(store_mutex);
    return current_store();
}

// Answers the opener it replaces.
OpenSecretEntry set_secret_store(OpenSecretEntry open) {
    std::lock_guard lock(store_mutex);
    return std::exchange(current_store(), std::move(open));
}

base::Result<std::unique_ptr<platform::keychain::SecretEntry>> keyring_entry() {
    auto entry = base::call_seam(secret_store(), "secret store", kKeychainService, kKeychainAccount);
    if (!entry) return base::fail("keyring init: ", entry.error());
    return entry;
}

base::Result<std::optional<std::string>> load_refresh_token() {
    std::lock_guard one_at_a_time(command_mutex);
    auto entry = keyring_entry();
    if (!entry) return std::unexpected(std::move(entry.error()));
    auto secret = (*entry)->read();
    if (!secret) {
        // No item stored is not an error: it reads as no token.
        if (secret.error().no_entry) return std::nullopt;
        return base::fail("keychain read: ", secret.error().message);
    }
    // A stored value of only white space also reads as no token.
    const std::string_view trimmed = base::utf8::trim(*secret);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

base::Status save_refresh_token(const std::string& token) {
    std::lock_guard one_at_a_time(command_mutex);
    auto entry = keyring_entry();
    if (!entry) return std::unexpected(std::move(entry.error()));
    auto written = (*entry)->write(token);
    if (!written) return base::fail("keychain write: ", written.error().message);
    return {};
}

base::Status clear_refresh_token() {
    std::lock_guard one_at_a_time(command_mutex);
    auto entry = keyring_entry();
    if (!entry) return std::unexpected(std::move(entry.error()));
    auto removed = (*entry)->remove();
    // Removing an item that is absent succeeds.
    if (!removed && !removed.error().no_entry) return base::fail("keychain delete: ", removed.error().message);
    return {};
}

base::Status cleanup_legacy_device_token() {
    auto dir = app_data_dir();
    if (!dir) return std::unexpected(std::move(dir.error()));
    const auto file = *dir / "device-token";
    // ENOENT means the file is already gone, which counts as success.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        return base::fail("remove legacy device-token: ", base::last_os_error());
    return {};
}

}  // namespace commands
