// The system's store of secrets: one item named by a service and an account, holding a text.
// The program's main binds the Secret Service back-end (libsecret_secret_store.cpp); there is no
// other, and no fallback to a file.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform::keychain {

struct StoreError {
    bool no_entry = false;  // the item does not exist (distinguished from every other failure)
    std::string message;
};

template <class T>
using StoreResult = std::expected<T, StoreError>;

// One item of the store. Thread-safe; every call goes to the store, nothing is cached. A call on
// a locked keyring may wait for the store's unlock prompt: call it off the main loop.
class SecretEntry {
public:
    virtual ~SecretEntry() = default;
    // The secret as text.
    virtual StoreResult<std::string> read() = 0;
    // Creates the item or replaces its secret.
    virtual StoreResult<void> write(std::string_view secret) = 0;
    // Removes the item.
    virtual StoreResult<void> remove() = 0;
};

// The item (service, account) in the Secret Service of the session bus (its default collection
// for new items). The error is the store's description: no session bus, no Secret Service on it.
// A call that finds the keyring locked waits for the desktop's unlock prompt at most
// kUnlockPromptLimit, then answers that the keyring is locked (the prompt stays for the user).
inline constexpr std::chrono::milliseconds kUnlockPromptLimit{60'000};
base::Result<std::unique_ptr<SecretEntry>> open_secret_service_entry(std::string_view service,
                                                                     std::string_view account);
// The same with another limit on the unlock prompt.
base::Result<std::unique_ptr<SecretEntry>> open_secret_service_entry_within(std::string_view service,
                                                                            std::string_view account,
                                                                            std::chrono::milliseconds prompt_limit);

}  // namespace platform::keychain
