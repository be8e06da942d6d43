// The keyring new items go to in the session's Secret Service, locked and unlocked over D-Bus
// for the keychain tests.
#pragma once

#include <string>

namespace testing_keyring {

// Locked as the desktop's lock screen does, through the Secret Service's own method; unlocked
// with its password as the desktop's login does (over a plain session of the same connection).
// Failures are test failures.
class DefaultKeyring {
public:
    DefaultKeyring();
    ~DefaultKeyring();
    DefaultKeyring(const DefaultKeyring&) = delete;
    DefaultKeyring& operator=(const DefaultKeyring&) = delete;

    bool found() const;
    void lock();
    void unlock(const std::string& password);

private:
    struct Bus;
    Bus* bus_;
    std::string path_;
};

}  // namespace testing_keyring
