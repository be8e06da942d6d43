/*
 * Runs the log directory lookup and the panic-log writer against temporary directories, with HOME
 * and XDG_STATE_HOME set for each case. mivor_log_dir chooses the directory from those variables
 * and creates it, or gives none. append_to_panic_log writes into that directory and quietly does
 * nothing when there is none. append_to_panic_log_in takes the directory directly, which lets the
 * size cap be tested without touching the environment.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "telemetry/log_dir.h"
#include "telemetry/panic_log.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;

// Opened in binary mode, so the bytes are compared exactly as written.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Expected order: an absolute XDG_STATE_HOME wins, with the program's folder directly under it.
// Otherwise HOME/.local/state is used. A relative state home is ignored as if unset, and empty
// values count as unset, so with both empty there is no directory.
TEST(TelemetryLogDir, FollowsXdgStateHomeThenHome) {
    testing_media::TempDir temp;
    const std::string home = (temp / "home").string();
    const std::string state = (temp / "state").string();
    struct Case {
        const char* name;
        std::optional<std::string> home, state;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"state home wins", home, state, fs::path(state) / "mivor"},
        {"home alone", home, std::nullopt, fs::path(home) / ".local/state/mivor"},
        {"state home without HOME", std::nullopt, state, fs::path(state) / "mivor"},
        {"relative state home ignored", home, "relative/state", fs::path(home) / ".local/state/mivor"},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
        {"both empty", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv h("HOME", c.home), s("XDG_STATE_HOME", c.state);
        EXPECT_EQ(telemetry::mivor_log_dir(), c.expected);
        // Whenever a directory is expected, the lookup must also have created it.
        if (c.expected) {
            EXPECT_TRUE(fs::is_directory(*c.expected));
        }
    }
}

// A plain file stands where the state home should be, so its subdirectory cannot be created and
// the lookup gives none.
TEST(TelemetryLogDir, UncreatableDirectoryIsNone) {
    testing_media::TempDir temp;
    std::ofstream(temp / "file") << "x";
    ScopedEnv s("XDG_STATE_HOME", (temp / "file").string());
    EXPECT_EQ(telemetry::mivor_log_dir(), std::nullopt);
    // Nothing to append to: no failure, nothing written.
    telemetry::append_to_panic_log("lost");
    EXPECT_EQ(read_file(temp / "file"), "x");
}

// Two appends keep their order, and each entry gets a newline. The file's mode must be exactly
// 0600, so only the owner can read or write it.
TEST(TelemetryPanicLog, AppendsPrivateEntriesInTheLogDirectory) {
    testing_media::TempDir temp;
    ScopedEnv s("XDG_STATE_HOME", temp.path().string());
    telemetry::append_to_panic_log("[1] v0.0.673 panic at a.cpp:1:1: first");
    telemetry::append_to_panic_log("[2] v0.0.673 panic at a.cpp:2:1: second");
    const fs::path log = temp / "mivor/panic.log";
    EXPECT_EQ(read_file(log), "[1] v0.0.673 panic at a.cpp:1:1: first\n[2] v0.0.673 panic at a.cpp:2:1: second\n");
    struct stat info {};
    ASSERT_EQ(::stat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(TelemetryPanicLog, KeepsTheNewestWholeEntriesWithinTheCap) {
    testing_media::TempDir temp;
    const std::string entry(999, 'x');  // 1000 bytes with its newline
    const int count = 2000;             // about 2 MB in all
    for (int i = 0; i < count; ++i) telemetry::append_to_panic_log_in(temp.path(), std::to_string(100000 + i) + entry);
    const std::string kept = read_file(temp / "panic.log");
    // After trimming, the file must be no larger than kPanicLogTrimAt and still hold at least half
    // of kPanicLogKeep.
    EXPECT_LE(kept.size(), telemetry::kPanicLogTrimAt);
    EXPECT_GE(kept.size(), telemetry::kPanicLogKeep / 2);
    // Whole entries only, the newest last, none lost between the kept ones.
    ASSERT_FALSE(kept.empty());
    // Six leading digits show that the file starts at the beginning of an entry, not partway
    // through one.
    EXPECT_EQ(kept.substr(0, 6).find_first_not_of("0123456789"), std::string::npos);
    EXPECT_TRUE(kept.ends_with(std::to_string(100000 + count - 1) + entry + "\n"));
    // Each line is 6 digits, plus 999 x's, plus a newline, which is 1006 bytes. So a size that is
    // a multiple of 1006 means no entry was cut.
    EXPECT_EQ(kept.size() % (entry.size() + 7), 0u);
    // The trims' files took the log's name: nothing else is left beside it.
    std::vector<fs::path> beside;
    // Only one path is expected, so the order in which the directory is listed does not matter.
    for (const auto& entry : fs::directory_iterator(temp.path())) beside.push_back(entry.path());
    EXPECT_EQ(beside, std::vector<fs::path>{temp / "panic.log"});
}

}  // namespace
