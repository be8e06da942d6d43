// The user's refresh token in the system's secret store (item "app.mivorhub" / "refresh_token"),
// and the removal of the legacy token file. The token is opaque here: stored and answered as
// text, never part of an error text, never kept in memory between commands.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/scoped_setting.h"
#include "platform/keychain/secret_store.h"

namespace commands {

inline constexpr std::string_view kKeychainService = "app.mivorhub";
inline constexpr std::string_view kKeychainAccount = "refresh_token";

// The store the program binds (the Secret Service); tests bind others.
using OpenSecretEntry = std::function<base::Result<std::unique_ptr<platform::keychain::SecretEntry>>(
    std::string_view service, std::string_view account)>;
OpenSecretEntry secret_store();
OpenSecretEntry set_secret_store(OpenSecretEntry open);
using ScopedSecretStore = base::ScopedSetting<OpenSecretEntry, set_secret_store>;

// The token's item, or "keyring init: " + the store's description.
base::Result<std::unique_ptr<platform::keychain::SecretEntry>> keyring_entry();

// The stored token trimmed of white space; none when there is none or it is blank.
// Errors "keyring init: …", "keychain read: …".
base::Result<std::optional<std::string>> load_refresh_token();
// Stores the token exactly as given. Errors "keyring init: …", "keychain write: …".
base::Status save_refresh_token(const std::string& token);
// Removes the token; none stored is fine. Errors "keyring init: …", "keychain delete: …".
base::Status clear_refresh_token();
// Removes "device-token" from the application data folder; a missing one is fine. Errors those
// of app_data_dir, "remove legacy device-token: " + the system's text.
base::Status cleanup_legacy_device_token();

}  // namespace commands
