// Key presses as a user makes them, through XTest on the test's display, and a second X client
// that holds a key combination, for the global-shortcut tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace testing_x11 {

class Keyboard {
public:
    // Connects to $DISPLAY; check ok() before use.
    Keyboard();
    ~Keyboard();
    bool ok() const;

    // Presses the modifiers ("Control", "Alt", "Shift", "Super"), then the key by its keysym name
    // ("k", "1", "F5"); `repeats` more presses of the key follow before everything is released.
    void chord(const std::vector<std::string>& modifiers, const std::string& key, int repeats = 0);
    // Turns Caps Lock or Num Lock on or off by pressing it when it is not in that state.
    void set_lock(const std::string& lock_keysym, bool on);
    // Gives the keyboard focus to the top-level window with this title (no window manager does
    // it on the headless display); false when there is none.
    bool focus_window(const std::string& title);
    // Whether the keyboard focus is in the top-level window with this title.
    bool focus_is_in(const std::string& title);
    // Types the text key by key (ASCII; Shift where the keymap needs it), then optionally a key
    // by its keysym name ("Return", "Escape").
    void type(const std::string& text);
    void press(const std::string& keysym);
    // Grabs the combination on the root window as another program would; released with the object.
    bool grab(const std::vector<std::string>& modifiers, const std::string& key);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace testing_x11
