// A window of another program that the user is typing in: a managed top-level window that takes
// the keyboard when asked and keeps the names of the keys it received, so a test can tell that a
// key meant for one of the program's panels did not land here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace testing_x11 {

class TypingWindow {
public:
    // Maps a window titled `title` at (x, y) and waits until it is viewable.
    static base::Result<TypingWindow> open(const std::string& title, int x, int y, unsigned width, unsigned height);
    TypingWindow(TypingWindow&&) noexcept;
    TypingWindow& operator=(TypingWindow&&) noexcept;
    ~TypingWindow();

    // Gives it the keyboard focus as a click would, and waits until the server says it has it.
    bool focus();
    // The keysym names of the keys pressed in it so far ("Escape", "7", "Super_L").
    std::vector<std::string> keys();

private:
    struct State;
    explicit TypingWindow(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace testing_x11
