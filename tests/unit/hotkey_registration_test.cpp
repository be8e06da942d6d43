// Bindings as shortcuts: the names a binding may use, the rows a registration pass leaves (with a
// shortcut back-end that answers as told), and saving a new list.
#include <gtest/gtest.h>

#include <sstream>

#include "hotkey_config/registration.h"
#include "support/recorder_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace hk = platform::hotkeys;
using hotkey_config::HotkeyBinding;

// `enabled` defaults to true, so only the disabled cases need to spell it out.
HotkeyBinding binding(std::string leaf, std::vector<std::string> mods, std::string code, bool enabled = true) {
    return HotkeyBinding{std::move(leaf), std::nullopt, std::move(mods), std::move(code), enabled};
}

// Renders a chord as "modifiers:code", with the modifier bitmask as a number. Different names that
// resolve to the same chord then compare as equal strings.
std::string chord(const HotkeyBinding& b) {
    auto c = hotkey_config::chord_of(b);
    return c ? std::to_string(c->modifiers) + ":" + c->code : "error: " + c.error();
}

TEST(HotkeyNames, ChordsAndRefusals) {
    // Cmd is an alias of Super, so the two bindings give the same chord.
    EXPECT_EQ(chord(binding("a", {"Cmd", "Shift"}, "Digit1")), chord(binding("a", {"Super", "Shift"}, "Digit1")));
    // Aliases of the same modifier count once. These four names give 3, and the three Super names
    // below give 8.
    EXPECT_EQ(chord(binding("a", {"Option", "Alt", "Control", "Ctrl"}, "F24")), "3:F24");
    EXPECT_EQ(chord(binding("a", {"Meta", "Win", "Command"}, "PrintScreen")), "8:PrintScreen");
    // An empty code is reported before the unknown modifier.
    EXPECT_EQ(chord(binding("a", {"Hyper"}, "")), "error: no key code set");
    // Among the two unknown names, the error names Hyper, which comes first in the list.
    EXPECT_EQ(chord(binding("a", {"Shift", "Hyper", "Fn"}, "KeyA")), "error: unknown modifier 'Hyper'");
    // Modifier names and key codes are case-sensitive.
    EXPECT_EQ(chord(binding("a", {"shift"}, "KeyA")), "error: unknown modifier 'shift'");
    EXPECT_EQ(chord(binding("a", {"Shift"}, "keya")), "error: unknown key code 'keya'");
    // Alone, only keys that type nothing and move nothing: a global grab takes the key from every
    // other program.
    for (const char* bare : {"F1", "F9", "F24", "PrintScreen"}) EXPECT_EQ(chord(binding("a", {}, bare)), std::string("0:") + bare);
    for (const char* typing : {"Space", "KeyA", "Digit1", "Enter", "Tab", "ArrowUp", "Home", "Escape", "Slash"})
        EXPECT_EQ(chord(binding("a", {}, typing)),
                  "error: only F1 to F24 and Print Screen work without a modifier key (Ctrl, Alt, Shift or Super)")
            << typing;
    // F25 fails the key-code check before the bare-key rule is applied.
    EXPECT_EQ(chord(binding("a", {}, "F25")), "error: unknown key code 'F25'");
    // Counts the accepted names: 26 letters, 10 digits, F1 to F24 out of the 30 tried, and 27
    // named keys make 87.
    int known = 0;
    for (char c = 'A'; c <= 'Z'; ++c) known += hotkey_config::is_key_code(std::string("Key") + c);
    for (char c = '0'; c <= '9'; ++c) known += hotkey_config::is_key_code(std::string("Digit") + c);
    for (int f = 1; f <= 30; ++f) known += hotkey_config::is_key_code("F" + std::to_string(f));
    for (const char* name : {"ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Space", "Enter", "Tab", "Escape",
                             "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown", "PrintScreen", "Minus",
                             "Equal", "BracketLeft", "BracketRight", "Backslash", "Semicolon", "Quote", "Comma", "Period",
                             "Slash", "Backquote"})
        known += hotkey_config::is_key_code(name);
    EXPECT_EQ(known, 87);
    // Near misses are rejected: keypad and side-specific keys, a padded or out-of-range F-number,
    // two letters, and the empty string.
    for (const char* other : {"Numpad1", "ShiftLeft", "Digit10", "F0", "F25", "F01", "KeyAA", "Key1", "", "MediaPlayPause"})
        EXPECT_FALSE(hotkey_config::is_key_code(other)) << other;
}

// Accepts every combination but the ones listed as taken, and the second of two equal ones.
class ScriptedShortcuts final : public hk::GlobalShortcuts {
public:
    // Chords refused as taken by another program; the test edits this list between passes.
    std::vector<hk::Chord> taken;
    // Registered chords together with their handlers, so the test can fire a handler by hand.
    std::vector<std::pair<hk::Chord, hk::Handler>> held;
    int unregistered = 0;
    // Clears the held chords but still reports a failure. This shows that register_all logs it as
    // best-effort and carries on.
    base::Status unregister_all() override {
        ++unregistered;
        held.clear();
        return base::fail("not connected");
    }
    // The taken list is checked before the held one; a second registration of an equal chord fails
    // as a duplicate.
    base::Status register_chord(const hk::Chord& c, hk::Handler h) override {
        for (const auto& t : taken)
            if (t == c) return base::fail("taken by another program");
        for (const auto& [h_chord, _] : held)
            if (h_chord == c) return base::fail("already registered by this program");
        held.emplace_back(c, std::move(h));
        return {};
    }
};

// The first two rows resolve to the same chord, so the second meets a chord already held. The
// third is taken, the disabled fourth is never validated despite its bad names, and the fifth is
// invalid.
TEST(HotkeyRegistration, RowsDescribeTheLastPass) {
    hotkey_config::HotkeyState state(hotkey_config::pending_rows({
        binding("capture.area", {"Cmd", "Shift"}, "Digit1"),
        binding("capture.screen", {"Super", "Shift"}, "Digit1"),  // the same combination
        binding("capture.window", {"Alt"}, "KeyW"),
        binding("capture.off", {"Bogus"}, "nope", false),
        binding("capture.bad", {"Bogus"}, ""),
    }));
    ScriptedShortcuts shortcuts;
    shortcuts.taken = {{hk::kAlt, "KeyW"}};
    std::vector<std::string> fired;
    std::ostringstream log;
    // The callback records the leaf id of every binding that fires.
    hotkey_config::register_all(state, shortcuts, [&](const std::string& leaf) { fired.push_back(leaf); }, log);
    const auto rows = state.snapshot();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].status, "ok");
    EXPECT_EQ(rows[1].status, "conflict");
    EXPECT_EQ(rows[1].error, "already registered by this program");
    EXPECT_EQ(rows[2].status, "conflict");
    EXPECT_EQ(rows[3].status, "disabled");
    EXPECT_EQ(rows[3].error, std::nullopt);
    EXPECT_EQ(rows[4].status, "invalid");
    EXPECT_EQ(rows[4].error, "no key code set");
    // Disabled and invalid rows log nothing; only the unregister failure and the two conflicts are
    // logged.
    EXPECT_EQ(log.str(),
              "[hotkey] unregister_all (best-effort): not connected\n"
              "[hotkey] could not register 'capture.screen' for Super+Shift (Digit1): already registered by this program\n"
              "[hotkey] could not register 'capture.window' for Alt (KeyW): taken by another program\n");

    // A press fires the capture of its own binding; a release does nothing.
    ASSERT_EQ(shortcuts.held.size(), 1u);
    // Calls the handler held for the first row directly, once as a press and once as a release.
    shortcuts.held[0].second(hk::KeyState::Pressed);
    shortcuts.held[0].second(hk::KeyState::Released);
    EXPECT_EQ(fired, std::vector<std::string>{"capture.area"});

    // A second pass replaces every status.
    shortcuts.taken.clear();
    // The unregister at the start of the pass clears the held chords, and nothing is taken any
    // more, so the window row registers.
    hotkey_config::register_all(state, shortcuts, [](const std::string&) {}, log);
    EXPECT_EQ(state.snapshot()[2].status, "ok");
    EXPECT_EQ(state.snapshot()[2].error, std::nullopt);
}

TEST(HotkeyRegistration, SetHotkeysSavesRegistersAndRefreshesTheTray) {
    testing_media::TempDir dir;
    hotkey_config::HotkeyState state(hotkey_config::pending_rows({binding("capture.area", {"Alt"}, "KeyA")}));
    ScriptedShortcuts shortcuts;
    std::ostringstream log;
    int refreshed = 0;
    // An empty list writes "[]", registers nothing and calls the refresh callback once.
    auto empty = hotkey_config::set_hotkeys(state, shortcuts, {}, dir / "hotkeys.json", {}, [&] { ++refreshed; }, log);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(testing_recorder::read_text(dir / "hotkeys.json"), "[]");
    EXPECT_TRUE(shortcuts.held.empty());
    EXPECT_EQ(refreshed, 1);

    // A legacy preset name is saved under its leaf id, so the next start keeps the binding.
    HotkeyBinding legacy = binding("", {"Alt"}, "KeyR");
    legacy.preset = "tray:shot:region";
    // The refresh callback is empty here, so `refreshed` stays at 1 for the later check.
    auto saved = hotkey_config::set_hotkeys(state, shortcuts, {}, dir / "hotkeys.json", {legacy}, {}, log);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_EQ((*saved)[0].binding.leaf_id, "image.capture.region");
    EXPECT_EQ((*saved)[0].status, "ok");
    EXPECT_NE(testing_recorder::read_text(dir / "hotkeys.json").find((*saved)[0].binding.leaf_id), std::string::npos);

    // A file that cannot be written changes nothing.
    const auto before = state.snapshot();
    // The folder does not exist, so writing fails.
    auto refused = hotkey_config::set_hotkeys(state, shortcuts, {}, dir / "missing" / "hotkeys.json",
                                              {binding("x", {"Alt"}, "KeyX")}, [&] { ++refreshed; }, log);
    ASSERT_FALSE(refused);
    // rfind at position 0 equal to 0 is a prefix test on the error text.
    EXPECT_EQ(refused.error().rfind("write " + (dir / "missing" / "hotkeys.json").string() + ": ", 0), 0u) << refused.error();
    // A failed write leaves the rows and the tray untouched: the refresh count is still 1.
    EXPECT_EQ(state.snapshot(), before);
    EXPECT_EQ(refreshed, 1);
}

}  // namespace
