// The refresh-token commands over a store that fails on demand (the real Secret Service is in
// the integration tests), and the removal of the legacy token file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/keychain.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

// The loaded token, "<none>", or "error:" and the failure.
std::string loaded() {
    // load_refresh_token answers an error, an empty optional when no token is stored, or the token
    // itself.
    auto token = commands::load_refresh_token();
    if (!token) return "error:" + token.error();
    return token->value_or("<none>");
}

namespace keychain = platform::keychain;

// One item in memory, with the failure each operation answers when set.
struct FakeStore {
    // secret is the single stored item. Each failure, when set, makes its operation answer that
    // text. opened records every service and account pair the binding was asked to open.
    std::optional<std::string> secret;
    std::optional<std::string> open_failure, read_failure, write_failure, remove_failure;
    std::vector<std::pair<std::string, std::string>> opened;
};

// The first StoreError field is true only for the missing-item answers, and false for the injected
// failures.
class FakeEntry final : public keychain::SecretEntry {
public:
    explicit FakeEntry(FakeStore& store) : store_(store) {}
    keychain::StoreResult<std::string> read() override {
        // The injected failure is checked before presence, so a set read_failure wins even when no
        // secret is stored.
        if (store_.read_failure) return std::unexpected(keychain::StoreError{false, *store_.read_failure});
        if (!store_.secret) return std::unexpected(keychain::StoreError{true, "no entry"});
        return *store_.secret;
    }
    keychain::StoreResult<void> write(std::string_view secret) override {
        if (store_.write_failure) return std::unexpected(keychain::StoreError{false, *store_.write_failure});
        store_.secret = std::string(secret);
        return {};
    }
    keychain::StoreResult<void> remove() override {
        if (store_.remove_failure) return std::unexpected(keychain::StoreError{false, *store_.remove_failure});
        // Removing an absent item answers not-found rather than succeeding silently.
        if (!store_.secret) return std::unexpected(keychain::StoreError{true, "no entry"});
        store_.secret.reset();
        return {};
    }

private:
    FakeStore& store_;
};

// store_ is declared before bound_, so the binding is destroyed first and the lambda never
// outlives the store it captures through this.
class KeychainCommands : public testing::Test {
protected:
    FakeStore store_;
    commands::ScopedSecretStore bound_{[this](std::string_view service, std::string_view account)
                                           -> base::Result<std::unique_ptr<keychain::SecretEntry>> {
        // Every open is recorded before the failure check, so opens that fail are listed too.
        store_.opened.emplace_back(service, account);
        if (store_.open_failure) return base::fail(*store_.open_failure);
        return std::make_unique<FakeEntry>(store_);
    }};
};

TEST_F(KeychainCommands, TokensAreStoredAsGivenAndReadBackTrimmed) {
    EXPECT_EQ(loaded(), "<none>");
    EXPECT_TRUE(commands::clear_refresh_token());
    ASSERT_TRUE(commands::save_refresh_token("  tok-1\n"));
    EXPECT_EQ(store_.secret, "  tok-1\n");
    EXPECT_EQ(loaded(), "tok-1");
    // A token of only whitespace, including a no-break space, is stored but reads back as no
    // token, because loading trims it.
    ASSERT_TRUE(commands::save_refresh_token(" \u00a0\t"));
    EXPECT_EQ(loaded(), "<none>");
    ASSERT_TRUE(commands::clear_refresh_token());
    EXPECT_FALSE(store_.secret);
    // The store is opened under service "app.mivorhub" and account "refresh_token".
    EXPECT_EQ(store_.opened.front(), (std::pair<std::string, std::string>{"app.mivorhub", "refresh_token"}));
}

TEST_F(KeychainCommands, StoreFailuresAreNamedByTheOperation) {
    store_.secret = "tok";
    store_.read_failure = "locked";
    store_.write_failure = "read-only";
    store_.remove_failure = "denied";
    // Each entry failure is prefixed with the operation: read, write or delete.
    EXPECT_EQ(commands::load_refresh_token().error(), "keychain read: locked");
    EXPECT_EQ(commands::save_refresh_token("new").error(), "keychain write: read-only");
    EXPECT_EQ(commands::clear_refresh_token().error(), "keychain delete: denied");
    // An open failure comes before any entry is made, so it overrides the entry failures above,
    // and all three commands prefix it with "keyring init: ".
    store_.open_failure = "The name org.freedesktop.secrets was not provided by any .service files";
    EXPECT_EQ(commands::load_refresh_token().error(),
              "keyring init: The name org.freedesktop.secrets was not provided by any .service files");
    EXPECT_EQ(commands::save_refresh_token("x").error().substr(0, 14), "keyring init: ");
    EXPECT_EQ(commands::clear_refresh_token().error().substr(0, 14), "keyring init: ");

    // Binding nullptr leaves no store at all, and loading reports that as an init error.
    commands::ScopedSecretStore unbound(nullptr);
    EXPECT_EQ(commands::load_refresh_token().error(), "keyring init: no secret store is bound in this program");
}

TEST(LegacyDeviceToken, RemovedWhenPresentAndFineWhenMissing) {
    testing_media::TempDir dir;
    // The legacy file is looked up under the XDG_DATA_HOME directory, which points at the
    // temporary directory here.
    testing_support::ScopedEnv data("XDG_DATA_HOME", dir.path().string());
    const auto app = dir.path() / "com.tarnwick.mivor";
    // Cleanup succeeds when there is nothing to remove.
    EXPECT_TRUE(commands::cleanup_legacy_device_token());
    std::ofstream(app / "device-token") << "legacy";
    EXPECT_TRUE(commands::cleanup_legacy_device_token());
    EXPECT_FALSE(std::filesystem::exists(app / "device-token"));
    // A directory in place of the file makes removal fail, and the error starts with the
    // operation's name.
    std::filesystem::create_directory(app / "device-token");
    auto refused = commands::cleanup_legacy_device_token();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("remove legacy device-token: ")) << refused.error();
}

}  // namespace
