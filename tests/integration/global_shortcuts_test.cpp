// Global shortcuts on the headless display: a registered combination fires when XTest presses
// it, with Caps Lock and Num Lock on too; a combination another client holds is refused while the
// others register; a held key fires once; replacing the bindings replaces the grabs.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>

#include "hotkey_config/registration.h"
#include "platform/hotkeys/global_shortcuts.h"
#include "support/temp_dir.h"
#include "support/x11_keyboard.h"

namespace {

namespace hk = platform::hotkeys;
using namespace std::chrono_literals;
using hotkey_config::HotkeyBinding;

// The test's "main thread": handlers are posted here and run by the test.
struct Posted {
    // The mutex guards tasks, and arrived wakes run_for whenever a task is queued, from whichever
    // thread calls the posted function.
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::function<void()>> tasks;
    // The returned function captures this, so it must not outlive the Posted. The fixture declares
    // shortcuts after posted, so shortcuts is destroyed first.
    hk::Post post() {
        return [this](std::function<void()> task) {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
            arrived.notify_all();
        };
    }
    // Runs what arrives within `wait`.
    void run_for(std::chrono::milliseconds wait) {
        // The deadline is fixed once. The loop ends only when it passes with the queue empty, so
        // tasks still queued at the deadline run before run_for returns.
        const auto end = std::chrono::steady_clock::now() + wait;
        std::unique_lock lock(mutex);
        while (arrived.wait_until(lock, end, [&] { return !tasks.empty(); })) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            // The lock is released while a task runs, so a task that posts another task does not
            // block on the mutex.
            lock.unlock();
            task();
            lock.lock();
        }
    }
};

// Builds a binding from the leaf, modifiers and key code. The second field is left empty and the
// last is set to true.
HotkeyBinding binding(std::string leaf, std::vector<std::string> mods, std::string code) {
    return HotkeyBinding{std::move(leaf), std::nullopt, std::move(mods), std::move(code), true};
}

class GlobalShortcutsTest : public ::testing::Test {
protected:
    // Every handler the shortcuts produce goes through posted.post(), so it runs only inside
    // run_for on the test thread.
    void SetUp() override {
        ASSERT_TRUE(keyboard.ok());
        auto made = hk::make_x11_global_shortcuts(posted.post());
        ASSERT_TRUE(made) << made.error();
        shortcuts = *made;
    }
    // Lock state lives on the shared display, so a lock left on would carry over into the next
    // test.
    void TearDown() override {
        keyboard.set_lock("Caps_Lock", false);
        keyboard.set_lock("Num_Lock", false);
    }
    // Returns the leaves fired within 400 ms of the chord. An empty result means nothing fired in
    // that window; anything that arrives later is cleared by the next press.
    std::vector<std::string> press(const std::vector<std::string>& mods, const std::string& key, int repeats = 0) {
        fired.clear();
        keyboard.chord(mods, key, repeats);
        posted.run_for(400ms);
        return fired;
    }
    // Only runs from posted tasks on the test thread, so fired needs no lock.
    hotkey_config::FireCapture fire() {
        return [this](const std::string& leaf) { fired.push_back(leaf); };
    }

    testing_x11::Keyboard keyboard;
    Posted posted;
    std::shared_ptr<hk::GlobalShortcuts> shortcuts;
    std::vector<std::string> fired;
    std::ostringstream log;
};

// Bindings name modifiers and keys in the configuration's terms ("Ctrl", "KeyK"), while presses
// use X names ("Control", "k"); the test checks that the two map onto each other.
TEST_F(GlobalShortcutsTest, PressesFireTheirCaptureWhateverTheLocks) {
    hotkey_config::HotkeyState state(hotkey_config::pending_rows(
        {binding("image.capture.region", {"Ctrl", "Alt"}, "KeyK"), binding("video.capture", {"Super", "Shift"}, "Digit1")}));
    hotkey_config::register_all(state, *shortcuts, fire(), log);
    ASSERT_EQ(state.snapshot()[0].status, "ok") << log.str();
    ASSERT_EQ(state.snapshot()[1].status, "ok") << log.str();

    EXPECT_EQ(press({"Control", "Alt"}, "k"), std::vector<std::string>{"image.capture.region"});
    EXPECT_EQ(press({"Super", "Shift"}, "1"), std::vector<std::string>{"video.capture"});
    EXPECT_TRUE(press({"Control"}, "k").empty());  // another combination of the same key
    keyboard.set_lock("Caps_Lock", true);
    EXPECT_EQ(press({"Control", "Alt"}, "k"), std::vector<std::string>{"image.capture.region"});
    keyboard.set_lock("Num_Lock", true);
    EXPECT_EQ(press({"Control", "Alt"}, "k"), std::vector<std::string>{"image.capture.region"});
    keyboard.set_lock("Caps_Lock", false);
    EXPECT_EQ(press({"Control", "Alt"}, "k"), std::vector<std::string>{"image.capture.region"});
    // Held down, the key repeats; the capture fires once.
    keyboard.set_lock("Num_Lock", false);
    // Five repeats of the held key still yield exactly one fired leaf.
    EXPECT_EQ(press({"Control", "Alt"}, "k", 5), std::vector<std::string>{"image.capture.region"});
}

TEST_F(GlobalShortcutsTest, ACombinationAnotherProgramHoldsIsAConflict) {
    // A second keyboard connection acts as the other client and grabs Ctrl+Alt+J before
    // registration, so the first row finds it taken.
    testing_x11::Keyboard other;
    ASSERT_TRUE(other.grab({"Control", "Alt"}, "j"));
    hotkey_config::HotkeyState state(hotkey_config::pending_rows(
        {binding("image.capture.window", {"Ctrl", "Alt"}, "KeyJ"), binding("image.capture.region", {"Ctrl", "Alt"}, "KeyK")}));
    hotkey_config::register_all(state, *shortcuts, fire(), log);
    const auto rows = state.snapshot();
    EXPECT_EQ(rows[0].status, "conflict");
    EXPECT_EQ(rows[0].error, "Ctrl+Alt+KeyJ is taken by another program");
    // A conflict on one row does not stop the rows after it from registering.
    EXPECT_EQ(rows[1].status, "ok");
    EXPECT_EQ(press({"Control", "Alt"}, "k"), std::vector<std::string>{"image.capture.region"});
}

TEST_F(GlobalShortcutsTest, NewBindingsReplaceTheGrabs) {
    // Gives set_hotkeys a path under a temporary directory for the file it is handed.
    testing_media::TempDir dir;
    hotkey_config::HotkeyState state(hotkey_config::pending_rows({binding("image.capture.region", {"Ctrl", "Alt"}, "KeyK")}));
    hotkey_config::register_all(state, *shortcuts, fire(), log);
    ASSERT_EQ(press({"Control", "Alt"}, "k").size(), 1u);
    auto rows = hotkey_config::set_hotkeys(state, *shortcuts, fire(), dir / "hotkeys.json",
                                           {binding("image.capture.region", {"Ctrl", "Shift"}, "F5")}, {}, log);
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ((*rows)[0].status, "ok");
    // The old Ctrl+Alt+K grab is released, not just left in place beside the new one.
    EXPECT_TRUE(press({"Control", "Alt"}, "k").empty());
    EXPECT_EQ(press({"Control", "Shift"}, "F5"), std::vector<std::string>{"image.capture.region"});
}

TEST_F(GlobalShortcutsTest, AFunctionKeyWorksAloneAndATypingKeyIsRefused) {
    hotkey_config::HotkeyState state(hotkey_config::pending_rows(
        {binding("video.capture", {}, "F9"), binding("image.capture.region", {}, "KeyK")}));
    hotkey_config::register_all(state, *shortcuts, fire(), log);
    const auto rows = state.snapshot();
    ASSERT_EQ(rows[0].status, "ok") << log.str();
    // A typing key with no modifier is refused as invalid, while a function key alone registers.
    EXPECT_EQ(rows[1].status, "invalid");
    EXPECT_EQ(press({}, "F9"), std::vector<std::string>{"video.capture"});
    // Only the bare key: with a modifier it is another combination, and K stays the user's.
    EXPECT_TRUE(press({"Control"}, "F9").empty());
    EXPECT_TRUE(press({}, "k").empty());
}

}  // namespace
