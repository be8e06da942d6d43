// What the capture tests share: they run only inside scripts/headless-session, make the server
// keep every window's pixels before any test window appears (see FrameGrabber::open), and show
// windows with tests/programs/pattern-windows.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/capture/frame_grabber.h"
#include "support/headless_display.h"
#include "support/pattern_windows.h"

namespace testing_x11 {

// The pointer parked in the screen's bottom-right corner, away from the test windows.
inline const Desktop kPointerAside{.pointer = {{3830, 1070}}};

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string outside = outside_headless_session();
        ASSERT_TRUE(outside.empty()) << outside;
        auto grabber = platform::capture::FrameGrabber::open();
        ASSERT_TRUE(grabber.has_value()) << grabber.error();
        grabber_.emplace(std::move(*grabber));
    }

    // The windows, or none after reporting why they could not be shown.
    static std::optional<PatternWindows> show(const std::vector<TestWindow>& windows,
                                              const Desktop& desktop = kPointerAside) {
        auto shown = PatternWindows::show(windows, desktop);
        if (shown) return std::move(*shown);
        ADD_FAILURE() << shown.error();
        return std::nullopt;
    }

    std::optional<platform::capture::FrameGrabber> grabber_;
};

}  // namespace testing_x11
