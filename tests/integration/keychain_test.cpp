// The refresh token through the real Secret Service of the headless session (gnome-keyring,
// unlocked there; locked over D-Bus for one test), and what happens when no Secret Service can be
// reached.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "commands/keychain.h"
#include "support/secret_service_keyring.h"
#include "support/x11_keyboard.h"
#include "support/x11_window_facts.h"
#include "support/temp_dir.h"

namespace {

// The loaded token, "<none>", or "error:" and the failure.
std::string loaded() {
    auto token = commands::load_refresh_token();
    if (!token) return "error:" + token.error();
    return token->value_or("<none>");
}

class SecretServiceKeychain : public testing::Test {
protected:
    commands::ScopedSecretStore bound_{platform::keychain::open_secret_service_entry};
    void TearDown() override { (void)commands::clear_refresh_token(); }
};

TEST_F(SecretServiceKeychain, SaveLoadAndClearRoundTrip) {
    ASSERT_TRUE(commands::clear_refresh_token());
    auto none = commands::load_refresh_token();
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(*none, std::nullopt);

    ASSERT_TRUE(commands::save_refresh_token("  eyJ.token-\u00e9\n"));
    EXPECT_EQ(loaded(), "eyJ.token-\u00e9");
    ASSERT_TRUE(commands::save_refresh_token("second"));
    EXPECT_EQ(loaded(), "second");
    ASSERT_TRUE(commands::save_refresh_token(""));
    EXPECT_EQ(loaded(), "<none>");

    ASSERT_TRUE(commands::clear_refresh_token());
    EXPECT_EQ(loaded(), "<none>");
    EXPECT_TRUE(commands::clear_refresh_token());
}

// The password the headless session gives its keyring.
constexpr const char* kKeyringPassword = "headless";

// A locked keyring answers a lookup and a delete with nothing and no error: the token would look
// signed out, and a sign-out would seem done while the token stays. Both ask the keyring to
// unlock through its prompt; the headless desktop has no prompter, so the prompt ends dismissed
// and both answer that the keyring is locked. Once unlocked, the token is still there.
TEST_F(SecretServiceKeychain, ALockedKeyringIsAnsweredAsLockedAndKeepsTheToken) {
    testing_keyring::DefaultKeyring keyring;
    ASSERT_TRUE(keyring.found());
    ASSERT_TRUE(commands::save_refresh_token("kept"));
    keyring.lock();

    const std::string locked = "the keyring is locked; unlock it and try again";
    auto cleared = commands::clear_refresh_token();
    keyring.unlock(kKeyringPassword);  // whatever happened, the next tests find it open
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), "keychain delete: " + locked);
    keyring.lock();
    EXPECT_EQ(loaded(), "error:keychain read: " + locked);
    keyring.unlock(kKeyringPassword);

    EXPECT_EQ(loaded(), "kept");
}

// On a user's desktop the unlock goes through the desktop's prompter, which waits for the user.
// While nobody answers the prompt, each command answers after the limit that the keyring is
// locked; the prompt stays for the user, and the token is still there once the keyring is unlocked.
TEST_F(SecretServiceKeychain, AnUnansweredUnlockPromptEndsAfterItsLimit) {
    using namespace std::chrono_literals;
    testing_keyring::DefaultKeyring keyring;
    ASSERT_TRUE(keyring.found());
    ASSERT_TRUE(commands::save_refresh_token("kept"));
    keyring.let_the_desktop_prompt();
    testing_x11::Keyboard keyboard;
    ASSERT_TRUE(keyboard.ok());
    commands::ScopedSecretStore limited{[](std::string_view service, std::string_view account) {
        return platform::keychain::open_secret_service_entry_within(service, account, 2s);
    }};

    const std::string locked = "the keyring is locked; unlock it and try again";
    const auto answer = [](const base::Status& done, const char* fine) { return done ? std::string(fine) : done.error(); };
    const struct {
        const char* command;
        std::function<std::string()> call;
        std::string expected;
    } cases[] = {
        {"load", [] { return loaded(); }, "error:keychain read: " + locked},
        {"save", [answer] { return answer(commands::save_refresh_token("replaced"), "saved"); }, "keychain write: " + locked},
        {"clear", [answer] { return answer(commands::clear_refresh_token(), "cleared"); }, "keychain delete: " + locked},
    };
    for (const auto& c : cases) {
        keyring.lock();
        // On a thread of its own: a command that never ends must fail this test, not hang it.
        auto answered = std::make_shared<std::promise<std::string>>();
        auto future = answered->get_future();
        std::thread([answered, call = c.call] { answered->set_value(call()); }).detach();
        EXPECT_TRUE(testing_keyring::wait_for_unlock_prompt(true, 30s)) << c.command << ": no unlock prompt";
        ASSERT_EQ(future.wait_for(60s), std::future_status::ready) << c.command << " still waits on the prompt";
        EXPECT_EQ(future.get(), c.expected) << c.command;
        EXPECT_TRUE(testing_x11::read_window(testing_keyring::kUnlockPromptTitle).mapped) << c.command;
        // The user cancels the prompt at last (Escape), then unlocks at login.
        bool closed = false;
        for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
            keyboard.focus_window(testing_keyring::kUnlockPromptTitle);
            keyboard.press("Escape");
            closed = testing_keyring::wait_for_unlock_prompt(false, 5s);
        }
        EXPECT_TRUE(closed) << c.command << ": the prompt did not close";
        keyring.unlock(kKeyringPassword);
    }
    EXPECT_EQ(loaded(), "kept");
}

// Without a Secret Service every command answers the store's error and nothing reaches the disk.
// Runs in a fresh copy of the test program (the bus connection is made once per process), with
// a session bus address that leads nowhere and its own home and data folders.
TEST(NoSecretService, EveryCommandFailsAndNothingIsWritten) {
    testing_media::TempDir home;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home.path() / "no-bus").string()).c_str(), 1);
            ::setenv("HOME", home.path().c_str(), 1);
            ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
            ::unsetenv("DISPLAY");
            commands::set_secret_store(platform::keychain::open_secret_service_entry);
            auto saved = commands::save_refresh_token("tok");
            auto loaded = commands::load_refresh_token();
            auto cleared = commands::clear_refresh_token();
            std::cerr << (saved ? "saved" : saved.error()) << "|" << (loaded ? "loaded" : loaded.error()) << "|"
                      << (cleared ? "cleared" : cleared.error()) << std::endl;
            std::exit(0);
        },
        testing::ExitedWithCode(0), "keyring init: .*\\|keyring init: .*\\|keyring init: ");
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

}  // namespace
