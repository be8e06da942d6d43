// The user install step: the desktop entry names the built program and handles mivor:// links,
// and xdg-mime makes it the scheme's default handler.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

const std::string kScript = std::string(MIVOR_SOURCE_DIR) + "/scripts/install-desktop";

std::vector<std::pair<std::string, std::string>> user_dirs(const std::filesystem::path& root) {
    return {{"HOME", root.string()},
            {"XDG_DATA_HOME", (root / "data").string()},
            {"XDG_CONFIG_HOME", (root / "config").string()},
            {"XDG_DATA_DIRS", "/usr/share"},
            {"XDG_CURRENT_DESKTOP", ""}};
}

TEST(DesktopEntry, InstalledForTheUserAsTheDefaultHandlerOfMivorLinks) {
    testing_media::TempDir home;
    auto installed = base::run({.program = "/bin/bash",
                                .args = {kScript, "/opt/mivor build/mivor"},
                                .env_set = user_dirs(home.path()),
                                .timeout = 60s});
    ASSERT_TRUE(installed.has_value()) << installed.error();
    ASSERT_TRUE(installed->success()) << installed->status_text() << "\n" << installed->stderr_bytes;

    const auto entry = base::read_file(home.path() / "data/applications/mivor.desktop");
    ASSERT_TRUE(entry.has_value()) << entry.error();
    EXPECT_NE(entry->find("\nExec=\"/opt/mivor build/mivor\" %u\n"), std::string::npos) << *entry;
    EXPECT_NE(entry->find("\nMimeType=x-scheme-handler/mivor;\n"), std::string::npos) << *entry;
    EXPECT_TRUE(std::filesystem::exists(home.path() / "data/icons/hicolor/32x32/apps/mivor.png"));

    auto handler = base::run({.program = "xdg-mime",
                              .args = {"query", "default", "x-scheme-handler/mivor"},
                              .env_set = user_dirs(home.path()),
                              .timeout = 30s});
    ASSERT_TRUE(handler.has_value()) << handler.error();
    EXPECT_EQ(handler->stdout_bytes, "mivor.desktop\n") << handler->stderr_bytes;

    // Running it again changes nothing.
    auto again = base::run({.program = "/bin/bash", .args = {kScript, "/opt/mivor build/mivor"},
                            .env_set = user_dirs(home.path()), .timeout = 60s});
    ASSERT_TRUE(again.has_value() && again->success());
    EXPECT_EQ(base::read_file(home.path() / "data/applications/mivor.desktop").value_or(""), *entry);
}

TEST(DesktopEntry, APathTheEntryCouldNotHoldSafelyIsRefused) {
    testing_media::TempDir home;
    for (const char* path : {"/opt/$HOME/mivor", "/opt/\"q\"/mivor", "/opt/a`id`/mivor", "/opt/100%/mivor"}) {
        auto ran = base::run({.program = "/bin/bash", .args = {kScript, path}, .env_set = user_dirs(home.path()),
                              .timeout = 60s});
        ASSERT_TRUE(ran.has_value());
        EXPECT_EQ(ran->exit_code(), 2) << path;
        EXPECT_FALSE(std::filesystem::exists(home.path() / "data/applications/mivor.desktop")) << path;
    }
}

}  // namespace
