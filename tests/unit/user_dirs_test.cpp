// The user's named folders the way xdg-user-dir finds them.
#include <gtest/gtest.h>

#include <fstream>

#include "base/user_dirs.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

// Each case is the text of a user-dirs file. Only a double-quoted value that is absolute or starts
// with "$HOME/" gives a folder, and a backslash keeps the next character literally. A later line
// for the same name wins; an unquoted value, "$HOMEx", a relative path, another name or empty text
// give nothing.
TEST(UserDirs, TheFileLineIsReadAsTheShellWouldReadIt) {
    const std::filesystem::path home = "/home/ana";
    struct Case {
        const char* text;
        std::optional<std::filesystem::path> dir;
    };
    const Case cases[] = {
        {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/ana/Downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/T\\\"el \\$x\"", "/home/ana/T\"el $x"},
        {"XDG_DOWNLOAD_DIR=\"/srv/dl\"", "/srv/dl"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"", "/home/ana"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"", "/home/ana/b"},
        {"XDG_DOWNLOAD_DIR=\"relative/dl\"", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOMEx/dl\"", std::nullopt},
        {"XDG_DOWNLOAD_DIR=$HOME/dl", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"", std::nullopt},
        {"", std::nullopt},
    };
    // Home is passed in, so "$HOME" expands to /home/ana in every case.
    for (const auto& c : cases) EXPECT_EQ(base::user_dir_from_file(c.text, "DOWNLOAD", home), c.dir) << c.text;
}

// Each later source overrides the earlier ones. With no file and no variable, the home folder's
// Downloads child is used; the variable overrides that, and the config file overrides both.
TEST(UserDirs, TheFileThenTheEnvironmentThenTheHomeFoldersChild) {
    testing_media::TempDir home;
    testing_support::ScopedEnv home_env("HOME", home.path().string());
    // Passing std::nullopt unsets the variable for this scope, so settings from outside the test
    // cannot leak in.
    testing_support::ScopedEnv config_env("XDG_CONFIG_HOME", std::nullopt);
    testing_support::ScopedEnv download_env("XDG_DOWNLOAD_DIR", std::nullopt);
    EXPECT_EQ(base::xdg_user_dir("DOWNLOAD", "Downloads"), home / "Downloads");

    testing_support::ScopedEnv set("XDG_DOWNLOAD_DIR", "/srv/from-env");
    EXPECT_EQ(base::xdg_user_dir("DOWNLOAD", "Downloads"), std::filesystem::path("/srv/from-env"));

    std::filesystem::create_directories(home / ".config");
    // The file goes under HOME/.config because XDG_CONFIG_HOME was unset above.
    std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n";
    EXPECT_EQ(base::xdg_user_dir("DOWNLOAD", "Downloads"), home / "Herunterladen");
}

}  // namespace
