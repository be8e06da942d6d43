/*
 * Tests how the app's data, config and log folders are found from XDG variables and HOME and then
 * created. They also test that telemetry drops reports when no client is bound and forwards them
 * to a bound one. EnvGuard saves each variable's first value before changing it and restores every
 * saved one in its destructor. The AppDirs fixture gives each process a fresh folder under the
 * system temp directory.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <filesystem>
#include <optional>
#include <string>

#include "base/dirs.h"
#include "commands/app_dirs.h"
#include "telemetry/log_dir.h"
#include "telemetry/recording_client.h"
#include "telemetry/telemetry.h"

namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
public:
    void set(const char* name, std::optional<std::string> value) {
        // Only the first change saves a value, so later changes in the same test never overwrite
        // the value from before the test.
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

class AppDirs : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes running side by side from sharing a
        // folder.
        root_ = fs::temp_directory_path() / ("dirs-test-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override {
        // Owner rights are added back first, so remove_all can enter any folder whose permissions
        // a test narrowed.
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
    }
    fs::path root_;
    EnvGuard env_;
};

// A relative XDG_CONFIG_HOME is ignored, and the config folder falls back to HOME plus .config.
// The log folder is "mivor" under XDG_STATE_HOME and is created as well.
TEST_F(AppDirs, LocatedTheXdgWayAndCreatedOnEveryCall) {
    env_.set("HOME", (root_ / "home").string());
    env_.set("XDG_DATA_HOME", std::nullopt);
    env_.set("XDG_CONFIG_HOME", "relative/is/ignored");
    env_.set("XDG_STATE_HOME", (root_ / "state").string());

    const auto data = commands::app_data_dir();
    ASSERT_TRUE(data.has_value()) << data.error();
    EXPECT_EQ(*data, root_ / "home/.local/share/com.tarnwick.mivor");
    EXPECT_TRUE(fs::is_directory(*data));
    EXPECT_EQ(commands::app_data_dir().value(), *data);  // existing folder is fine

    EXPECT_EQ(commands::app_config_dir().value(), root_ / "home/.config/com.tarnwick.mivor");
    EXPECT_EQ(telemetry::mivor_log_dir(), root_ / "state/mivor");
    EXPECT_TRUE(fs::is_directory(root_ / "state/mivor"));

    env_.set("XDG_DATA_HOME", (root_ / "xdg-data").string());
    EXPECT_EQ(commands::app_data_dir().value(), root_ / "xdg-data/com.tarnwick.mivor");
}

// When HOME is unset or relative, home_dir and the data folder fall back to the account's entry in
// the password database, but the log folder is then none.
TEST_F(AppDirs, WithoutHomeTheAccountsHomeStandsInButNoLogIsKept) {
    env_.set("XDG_DATA_HOME", std::nullopt);
    env_.set("XDG_STATE_HOME", std::nullopt);
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    for (const std::optional<std::string>& home : {std::optional<std::string>(), std::optional<std::string>("relative")}) {
        env_.set("HOME", home);
        EXPECT_EQ(base::home_dir().value_or("<none>"), fs::path(account->pw_dir));
        EXPECT_EQ(commands::locate_app_data_dir().value_or("<none>"),
                  fs::path(account->pw_dir) / ".local/share/com.tarnwick.mivor");
        EXPECT_EQ(telemetry::mivor_log_dir(), std::nullopt);
    }
}

TEST_F(AppDirs, FailuresCarryTheirContext) {
    // A plain file where the folder should be.
    std::ofstream(root_ / "blocker") << "x";
    env_.set("XDG_DATA_HOME", (root_ / "blocker").string());
    auto blocked = commands::app_data_dir();
    ASSERT_FALSE(blocked.has_value());
    // The message is "create app_data_dir: " followed by the OS text with its errno, here 20.
    EXPECT_EQ(blocked.error(), "create app_data_dir: Not a directory (os error 20)");
}

// bind_client returns the client it replaces. Reports made while no client is bound, and after
// unbinding, leave no entry anywhere.
TEST(Telemetry, SilentWithoutClientAndForwardsToABoundOne) {
    telemetry::bind_client(nullptr);
    telemetry::report_message("dropped", telemetry::Level::Error, "nobody listens");
    auto client = std::make_shared<telemetry::RecordingClient>();
    telemetry::bind_client(client);
    telemetry::report_message("sck_writer_failed", telemetry::Level::Error, "boom");
    telemetry::breadcrumb("video", telemetry::Level::Info, "started");
    EXPECT_EQ(telemetry::bind_client(nullptr), client);
    telemetry::breadcrumb("video", telemetry::Level::Info, "after unbind");
    using Entry = telemetry::RecordingClient::Entry;
    EXPECT_EQ(client->messages(), (std::vector<Entry>{{"sck_writer_failed", telemetry::Level::Error, "boom"}}));
    EXPECT_EQ(client->breadcrumbs(), (std::vector<Entry>{{"video", telemetry::Level::Info, "started"}}));
}

}  // namespace
