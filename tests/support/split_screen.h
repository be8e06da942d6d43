// The session's screen split into two displays, side by side, for a test's life.
#pragma once

#include <chrono>
#include <thread>

#include "base/result.h"
#include "capture/macos/target_listing.h"
#include "commands/capture_targets.h"
#include "support/headless_display.h"

namespace testing_x11 {

// Left or right primary as asked; the capture list is read fresh on both sides of the split.
struct SplitScreen {
    base::Status split;
    explicit SplitScreen(bool left_primary = true) : split(split_screen(left_primary)) {
        capture::macos::clear_capture_targets_cache();
    }
    SplitScreen(const SplitScreen&) = delete;
    SplitScreen& operator=(const SplitScreen&) = delete;
    ~SplitScreen() {
        reset_monitors();
        // Until the server lists its one display again, as the next test expects it.
        for (int i = 0; i < 100; ++i) {
            capture::macos::clear_capture_targets_cache();
            auto monitors = commands::list_monitors();
            if (monitors && monitors->size() == 1 && monitors->front().width == 3840) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        capture::macos::clear_capture_targets_cache();
    }
};

}  // namespace testing_x11
