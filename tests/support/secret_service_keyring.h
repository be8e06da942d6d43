// The keyring new items go to in the session's Secret Service, locked and unlocked over D-Bus
// for the keychain tests, and the desktop's unlock prompt.
#pragma once

#include <chrono>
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
    // Lets the bus start the desktop's prompter (gcr's) on this session's display, as a user's
    // desktop does: from then on an unlock asks the user in an "Unlock Login Keyring" window
    // instead of ending dismissed.
    void let_the_desktop_prompt();
    void lock();
    void unlock(const std::string& password);

private:
    struct Bus;
    Bus* bus_;
    std::string path_;
};

// The title of the desktop prompter's unlock window.
inline constexpr const char* kUnlockPromptTitle = "Unlock Login Keyring";
// Waits until the unlock prompt is on screen (`shown`) or gone; false when the limit passed first.
bool wait_for_unlock_prompt(bool shown, std::chrono::milliseconds limit);

}  // namespace testing_keyring
