// The two settings files (hotkey bindings, recording defaults) kept elsewhere by the user and
// linked into the configuration folder, as dotfile managers do: read through the link, saved into
// the file it leads to with the link left in place; a link to anything but a regular file of the
// user's is refused as such a file itself would be.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "hotkey_config/binding.h"
#include "hotkey_config/bindings_file.h"
#include "mivo_defaults/record.h"
#include "mivo_defaults/store.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<fs::path> listed(const fs::path& dir) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
}

// One settings file as the program reads and writes it, with two texts of it that differ from
// its defaults and from each other.
struct SettingsFile {
    const char* name;
    std::string first, second;
    // Whether loading from the folder gives what `text` holds (false: the defaults or else).
    std::function<bool(const fs::path& dir, const std::string& text)> loads;
    std::function<base::Status(const fs::path& dir, const std::string& text)> save;
};

std::vector<SettingsFile> settings_files() {
    auto bindings = hotkey_config::default_bindings();
    auto changed = bindings;
    changed.front().enabled = !changed.front().enabled;
    auto hidden = mivo_defaults::parse_defaults(R"({"main.window":{"visible_on_start":false}})").value();
    auto region = mivo_defaults::parse_defaults(R"({"video.capture":{"source":"region"}})").value();
    return {
        {"hotkeys.json", hotkey_config::bindings_file_text(changed), hotkey_config::bindings_file_text(bindings),
         [](const fs::path& dir, const std::string& text) {
             std::ostringstream log;
             return hotkey_config::load(base::Result<fs::path>(dir), log) == hotkey_config::read_bindings(text).value();
         },
         [](const fs::path& dir, const std::string& text) {
             return hotkey_config::save(dir / "hotkeys.json", hotkey_config::read_bindings(text).value());
         }},
        {"mivo_defaults.json", mivo_defaults::file_text(hidden), mivo_defaults::file_text(region),
         [](const fs::path& dir, const std::string& text) {
             return mivo_defaults::load(base::Result<fs::path>(dir)) == mivo_defaults::parse_defaults(text).value();
         },
         [](const fs::path& dir, const std::string& text) {
             mivo_defaults::Store store;
             return mivo_defaults::set_mivo_defaults(store, base::Result<fs::path>(dir),
                                                     mivo_defaults::parse_defaults(text).value());
         }},
    };
}

struct Folders {
    testing_media::TempDir temp;
    fs::path config = temp / "config";
    fs::path dotfiles = temp / "dotfiles";
    Folders() {
        fs::create_directories(config);
        fs::create_directories(dotfiles);
    }
};

TEST(SettingsFileLinks, ReadThroughTheLinkAndSavedIntoTheFileItLeadsTo) {
    for (const auto& file : settings_files()) {
        for (const bool relative : {true, false}) {
            SCOPED_TRACE(std::string(file.name) + (relative ? ", relative link" : ", absolute link"));
            Folders folders;
            const fs::path target = folders.dotfiles / file.name;
            const fs::path link = folders.config / file.name;
            put(target, file.first);
            ::chmod(target.c_str(), 0640);
            fs::create_symlink(relative ? fs::path("../dotfiles") / file.name : target, link);

            EXPECT_TRUE(file.loads(folders.config, file.first));
            auto saved = file.save(folders.config, file.second);
            ASSERT_TRUE(saved) << saved.error();
            EXPECT_TRUE(fs::is_symlink(link)) << "the link stays";
            EXPECT_EQ(slurp(target), file.second);
            EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            EXPECT_TRUE(file.loads(folders.config, file.second));
            // Replaced atomically beside the target: no temporary file left in either folder.
            EXPECT_EQ(listed(folders.dotfiles), std::vector<fs::path>{file.name});
            EXPECT_EQ(listed(folders.config), std::vector<fs::path>{file.name});
        }
    }
}

TEST(SettingsFileLinks, ALinkToAnythingButTheUsersRegularFileIsRefused) {
    struct Case {
        const char* name;
        // Makes what the link leads to; answers the link's target.
        std::function<fs::path(const fs::path& dotfiles, const std::string& text)> plant;
        const char* save_error;  // none: the save goes through (into the target)
    };
    const Case cases[] = {
        {"FIFO", [](const fs::path& d, const std::string&) {
             ::mkfifo((d / "fifo").c_str(), 0600);
             return d / "fifo";
         }, "not a regular file"},
        {"device", [](const fs::path&, const std::string&) { return fs::path("/dev/zero"); }, "not a regular file"},
        {"folder", [](const fs::path& d, const std::string&) { return d; }, "not a regular file"},
        {"nothing", [](const fs::path& d, const std::string&) { return d / "missing.json"; }, "link to no file"},
        {"oversized file", [](const fs::path& d, const std::string& text) {
             put(d / "big.json", text + std::string(1 << 20, ' '));
             return d / "big.json";
         }, nullptr},
        {"another user's file", [](const fs::path& d, const std::string& text) {
             put(d / "theirs.json", text);
             if (::chown((d / "theirs.json").c_str(), 65534, 65534) != 0) return fs::path();
             return d / "theirs.json";
         }, "link to a file of another user"},
    };
    for (const auto& file : settings_files()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(file.name) + " linked to " + c.name);
            Folders folders;
            const fs::path target = c.plant(folders.dotfiles, file.first);
            if (target.empty()) continue;  // files of others need the right to give them away
            const fs::path link = folders.config / file.name;
            fs::create_symlink(target, link);
            const std::string before = fs::is_regular_file(target) ? slurp(target) : "";

            EXPECT_FALSE(file.loads(folders.config, file.first)) << "the defaults, not the target's text";
            auto saved = file.save(folders.config, file.second);
            EXPECT_TRUE(fs::is_symlink(link)) << "the link stays";
            if (c.save_error) {
                ASSERT_FALSE(saved);
                EXPECT_NE(saved.error().find(c.save_error), std::string::npos) << saved.error();
                if (fs::is_regular_file(target)) {
                    EXPECT_EQ(slurp(target), before);
                }
            } else {
                EXPECT_TRUE(saved) << saved.error();
            }
        }
    }
}

}  // namespace
