// What the capture tests share: they run only inside scripts/headless-session, make the server
// keep every window's pixels before any test window appears (see FrameGrabber::open), and show
// pattern windows from the test process itself (support/pattern_windows.h).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/frame_grabber.h"
#include "support/headless_display.h"
#include "support/movie_checks.h"
#include "support/pattern_windows.h"
#include "support/picture_checks.h"
#include "support/temp_dir.h"
#include "video/macos/start.h"
#include "video/macos/stop.h"

namespace testing_x11 {

// The pointer parked in the screen's bottom-right corner, away from the test windows.
inline const Desktop kPointerAside{.pointer = {{3830, 1070}}};

// Records `area` with the recorder's capture stream (`stream`, which computer audio asks for) or
// its recorder tool while `during` runs, and answers every frame of the movie inside `crop`
// (movie pixels).
inline std::vector<testing_media::RgbFrame> record_frames(const platform::capture::PixelRect& area, bool stream,
                                                          const Region& crop, const std::function<void()>& during) {
    testing_media::TempDir dir;
    const video::RecordingAudioOptions audio{.microphone = false, .computer = stream};
    const video::VideoScope scope{video::VideoScope::Region{area.x, area.y, area.width, area.height}};
    auto started = video::macos::start_with_stream_failure_handler(dir.path() / "data", scope, audio);
    EXPECT_TRUE(started) << started.error();
    if (!started) return {};
    during();
    auto stopped = video::macos::stop();
    EXPECT_TRUE(stopped) << stopped.error();
    if (!stopped) return {};
    auto frames = testing_media::decode_frames(stopped->path, uint32_t(crop.x), uint32_t(crop.y), crop.width,
                                               crop.height);
    EXPECT_TRUE(frames) << frames.error();
    return frames ? std::move(*frames) : std::vector<testing_media::RgbFrame>{};
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string outside = outside_headless_session();
        ASSERT_TRUE(outside.empty()) << outside;
        auto grabber = platform::capture::FrameGrabber::open();
        ASSERT_TRUE(grabber.has_value()) << grabber.error();
        grabber_.emplace(std::move(*grabber));
    }

    // The windows, or none after reporting why they could not be shown. Made by this process,
    // which records: its marks count (another program's would not).
    static std::optional<PatternWindows> show(const std::vector<TestWindow>& windows,
                                              const Desktop& desktop = kPointerAside,
                                              MadeBy made_by = MadeBy::ThisProcess) {
        auto shown = PatternWindows::show(windows, desktop, made_by);
        if (shown) return std::move(*shown);
        ADD_FAILURE() << shown.error();
        return std::nullopt;
    }

    std::optional<platform::capture::FrameGrabber> grabber_;
};

}  // namespace testing_x11
