// What tests/programs/pattern-windows does, for that program and for a thread of a test process:
// windows painted with the test pattern (support/pattern_windows.h), a desktop behind them, and
// their repainting, toggling and late painting. A test that records shows its marked windows
// from its own process, since a mark counts only on the windows of the recording process.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/result.h"
#include "support/pattern_windows.h"

namespace testing_x11 {

// On its own X connection; used by one thread at a time.
class PatternPainter {
public:
    // Sets the desktop up, makes, maps and paints the windows, and marks those asked (through
    // the program's own platform::capture::set_window_shared).
    static base::Result<std::unique_ptr<PatternPainter>> show(const std::vector<TestWindow>& windows,
                                                              const Desktop& desktop);
    // Takes the wallpaper down; the windows go with the connection.
    ~PatternPainter();

    // The application windows' ids, in the order asked.
    std::vector<uint32_t> ids() const;
    // The connection's descriptor: readable when the server sent something for step().
    int descriptor() const;
    // Starts every toggling window's changes (anew when they were running).
    void start_toggles();
    // Repaints what the server asks, makes the changes that are due, and answers how long the
    // caller may wait for the connection before the next step.
    std::chrono::milliseconds step();
    // True once after the toggles started last are all made.
    bool take_toggled();

    struct State;

private:
    explicit PatternPainter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace testing_x11
