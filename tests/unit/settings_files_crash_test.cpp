// A program killed in the middle of saving a settings file leaves the old or the new file,
// readable, never an empty or partial one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "base/files.h"
#include "hotkey_config/binding.h"
#include "hotkey_config/bindings_file.h"
#include "mivo_defaults/store.h"
#include "../support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs `save_forever` in a child, kills it with SIGKILL after `after`, and reaps it.
template <class Save>
void kill_while_saving(Save save_forever, std::chrono::milliseconds after) {
    // The child runs the endless save loop, and the parent kills it after a delay. SIGKILL cannot
    // be caught, so the write stops wherever it happens to be, as in a crash.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        save_forever();
        ::_exit(0);
    }
    std::this_thread::sleep_for(after);
    ::kill(child, SIGKILL);
    int status = 0;
    // Reaping the child keeps it from lingering as a zombie across rounds. Its exit status is not
    // checked.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
}

TEST(SettingsFilesCrash, AKilledSaveLeavesTheOldOrTheNewFile) {
    testing_media::TempDir temp;
    const fs::path dir = temp / "config";

    mivo_defaults::MivoDefaults first;
    mivo_defaults::MivoDefaults second;
    // The 4000-character field makes each write long enough that a kill can land in its middle.
    second.video = {"window", std::string(4000, 'c'), std::nullopt};  // a write that takes a moment
    const std::vector<hotkey_config::HotkeyBinding> few = {{"video.capture", std::nullopt, {"Super"}, "KeyR", true}};
    const auto many = hotkey_config::default_bindings();

    mivo_defaults::Store store;
    ASSERT_TRUE(mivo_defaults::set_mivo_defaults(store, dir, first).has_value());
    // Both files are written once beforehand, so one complete version exists before any kill.
    ASSERT_TRUE(hotkey_config::save(dir / hotkey_config::kBindingsFileName, few).has_value());

    // The delays run 1, 4, 7 … 58 ms, so the kills land at different points of the save loop.
    for (int round = 0; round < 20; ++round) {
        kill_while_saving(
            [&] {
                // Each pass switches between the two texts of each file, so either text may be the
                // last one saved.
                for (int i = 0;; ++i) {
                    (void)mivo_defaults::set_mivo_defaults(store, dir, i % 2 ? first : second);
                    (void)hotkey_config::save(dir / hotkey_config::kBindingsFileName, i % 2 ? few : many);
                }
            },
            std::chrono::milliseconds(1 + round * 3));

        const auto defaults = mivo_defaults::load(dir);
        // Loading must give exactly one of the two saved values.
        EXPECT_TRUE(defaults == first || defaults == second) << "round " << round;
        const auto text = base::read_file(dir / mivo_defaults::kFileName);
        ASSERT_TRUE(text.has_value());
        EXPECT_TRUE(*text == mivo_defaults::file_text(first) || *text == mivo_defaults::file_text(second));

        std::ostringstream log;
        const auto bindings = hotkey_config::load(dir, log);
        // An empty log means loading reported nothing about the file.
        EXPECT_EQ(log.str(), "") << "round " << round;
        const auto hotkeys = base::read_file(dir / hotkey_config::kBindingsFileName);
        ASSERT_TRUE(hotkeys.has_value());
        EXPECT_TRUE(*hotkeys == hotkey_config::bindings_file_text(few) ||
                    *hotkeys == hotkey_config::bindings_file_text(many));
        // The few-bindings file and the full default set both load as 10 bindings, so the count
        // holds whichever save finished last.
        EXPECT_EQ(bindings.size(), 10u);
    }
}

}  // namespace
