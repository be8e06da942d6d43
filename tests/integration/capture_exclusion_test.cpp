// Windows marked not shared leave exactly what lies beneath them, in screenshots and in movies of
// both recorders: the root's own background (a texture the server paints, published nowhere) or
// a window, and never the marked window, not even for one frame while it is shown and hidden
// again and again during a recording. The mark counts only on the recording process's windows:
// another program's marked window stays in the picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "capture_fixture.h"
#include "platform/capture/shareable_content.h"
#include "support/desktop_fixtures.h"
#include "support/headless_audio.h"
#include "support/movie_checks.h"
#include "support/picture_checks.h"
#include "support/temp_dir.h"
#include "video/macos/control.h"
#include "video/macos/start.h"
#include "video/macos/stop.h"

namespace {

using namespace std::chrono_literals;
using testing_x11::MadeBy;
using testing_x11::Picture;
using testing_x11::Region;
using testing_x11::TestWindow;

constexpr uint32_t kRootSeed = 5;
constexpr uint32_t kBelowSeed = 6;
// The recorded region, from the root's corner, and the marked window inside it.
constexpr platform::capture::PixelRect kArea{0, 0, 640, 480};
constexpr Region kMarked{448, 32, 160, 192};
// Cells sampled at their centres; H.264's colours stay well within this of the pattern's.
constexpr int kMovieTolerance = 40;

TestWindow marked_window(uint32_t toggles = 0) {
    return {.x = kMarked.x, .y = kMarked.y, .width = kMarked.width, .height = kMarked.height,
            .seed = 2, .marked = true, .toggles = toggles, .toggle_ms = 20};
}

// What must show where the marked window is: the root's texture, or the window beneath.
struct Beneath {
    const char* name;
    std::optional<TestWindow> window;
};
const Beneath kBeneath[] = {
    {"RootTexture", std::nullopt},
    {"Window", TestWindow{.x = 384, .y = 0, .width = 256, .height = 320, .seed = kBelowSeed}},
};

// "" when the picture (whose top-left pixel is the marked rectangle's) shows what lies beneath.
std::string beneath_mismatch(const Picture& picture, const Beneath& beneath, int tolerance) {
    const Region all{0, 0, kMarked.width, kMarked.height};
    if (beneath.window)
        return testing_x11::pattern_mismatch(picture, all, beneath.window->x - kMarked.x,
                                             beneath.window->y - kMarked.y, kBelowSeed, tolerance);
    return testing_x11::pattern_mismatch(picture, all, -kMarked.x, -kMarked.y, kRootSeed, tolerance);
}

Picture picture_of(const testing_media::RgbFrame& frame) {
    return {frame.width, frame.height, [&frame](uint32_t x, uint32_t y) { return frame.at(x, y); }};
}

std::vector<TestWindow> windows_for(const Beneath& beneath, uint32_t toggles = 0) {
    std::vector<TestWindow> windows;
    if (beneath.window) windows.push_back(*beneath.window);
    windows.push_back(marked_window(toggles));
    return windows;
}

const testing_x11::Desktop kTexturedRoot{.root_pattern = kRootSeed, .pointer = testing_x11::kPointerAside.pointer};

// Every frame of a recording of the area (see record_frames) inside the marked rectangle.
std::vector<testing_media::RgbFrame> record(bool stream, const std::function<void()>& during) {
    return testing_x11::record_frames(kArea, stream, kMarked, during);
}

// The frames that do not show what lies beneath, as "frame N: <mismatch>" lines.
std::string leaks(const std::vector<testing_media::RgbFrame>& frames, const Beneath& beneath) {
    std::string out;
    int count = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto wrong = beneath_mismatch(picture_of(frames[i]), beneath, kMovieTolerance);
        if (wrong.empty()) continue;
        if (++count <= 5) out += "frame " + std::to_string(i) + ": " + wrong + "\n";
    }
    if (count > 5) out += std::to_string(count) + " frames in all\n";
    return out;
}

class CaptureExclusion : public testing_x11::CaptureTest,
                         public ::testing::WithParamInterface<std::tuple<Beneath, bool>> {
protected:
    void TearDown() override {
        if (video::macos::is_recording()) (void)video::macos::stop();
    }
    const Beneath& beneath() const { return std::get<0>(GetParam()); }
    bool stream() const { return std::get<1>(GetParam()); }
};

TEST_P(CaptureExclusion, ScreenshotAndMovieShowWhatIsBeneath) {
    auto windows = show(windows_for(beneath()), kTexturedRoot);
    ASSERT_TRUE(windows);
    {
        SCOPED_TRACE("screenshot");
        const auto frame = grabber_->grab({.area = {kMarked.x, kMarked.y, kMarked.width, kMarked.height},
                                           .output = {kMarked.width, kMarked.height},
                                           .cursor = false});
        ASSERT_TRUE(frame) << frame.error().message;
        EXPECT_EQ(beneath_mismatch(testing_x11::picture_of(*frame), beneath(), 0), "");
    }
    SCOPED_TRACE("movie");
    const auto frames = record(stream(), [] { std::this_thread::sleep_for(1500ms); });
    ASSERT_GT(frames.size(), 0u);
    EXPECT_EQ(leaks(frames, beneath()), "");
}

INSTANTIATE_TEST_SUITE_P(Capture, CaptureExclusion,
                         ::testing::Combine(::testing::ValuesIn(kBeneath), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "CaptureStream" : "RecorderTool");
                         });

class CaptureExclusionToggles : public testing_x11::CaptureTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        if (video::macos::is_recording()) (void)video::macos::stop();
    }
};

// Over the root's texture (nothing repaints it), the window is mapped off screen and moved into
// place, then unmapped, a change every 20 ms: each change must reach the grabber before the
// pixels it reads next.
TEST_P(CaptureExclusionToggles, ShownAndHidden50TimesWhileRecordingNeverAppears) {
    const Beneath& root = kBeneath[0];
    auto windows = show(windows_for(root, 50), kTexturedRoot);
    ASSERT_TRUE(windows);
    // A moving picture elsewhere in the region: every tick makes a frame of the movie, not only
    // the ticks where something changed under the marked window.
    auto moving = testing_desktop::MovingWindow::open("moving beside", 0, 240, 320, 240);
    ASSERT_TRUE(moving) << moving.error();
    const auto frames = record(GetParam(), [&] {
        auto toggled = windows->toggle_and_wait(30s);
        EXPECT_TRUE(toggled) << toggled.error();
    });
    EXPECT_EQ(leaks(frames, root), "");
    EXPECT_GT(frames.size(), 30u);
}

INSTANTIATE_TEST_SUITE_P(Capture, CaptureExclusionToggles, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "CaptureStream" : "RecorderTool"; });

class ForeignMarks : public testing_x11::CaptureTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        if (video::macos::is_recording()) (void)video::macos::stop();
    }
};

// Another program's windows: one its program marked, one this process marked (any client may set
// a property on any window). Both stay in the screenshot and in every frame of the movie, while
// this process's own marked window beside them is left out.
TEST_P(ForeignMarks, AnotherProgramsWindowStaysWhoeverMarkedIt) {
    constexpr Region kMarkedByItsProgram{32, 32, 160, 192};
    constexpr Region kMarkedByUs{224, 32, 160, 192};
    auto own = show({marked_window()}, kTexturedRoot);
    ASSERT_TRUE(own);
    auto foreign = show({{.x = kMarkedByItsProgram.x, .y = kMarkedByItsProgram.y, .width = kMarkedByItsProgram.width,
                          .height = kMarkedByItsProgram.height, .seed = 3, .marked = true},
                         {.x = kMarkedByUs.x, .y = kMarkedByUs.y, .width = kMarkedByUs.width,
                          .height = kMarkedByUs.height, .seed = 4}},
                        {}, MadeBy::OtherProcess);
    ASSERT_TRUE(foreign);
    ASSERT_NE(foreign->pid(), ::getpid());
    ASSERT_TRUE(platform::capture::set_window_shared(foreign->ids()[1], false).has_value());
    // "" when the whole area shows both foreign windows and the root's texture for our own.
    const auto wrong = [&](const Picture& picture, int tolerance) {
        std::string out;
        for (const auto& [what, text] :
             {std::pair{"marked by its program", testing_x11::pattern_mismatch(picture, kMarkedByItsProgram,
                                                                                kMarkedByItsProgram.x,
                                                                                kMarkedByItsProgram.y, 3, tolerance)},
              std::pair{"marked by us", testing_x11::pattern_mismatch(picture, kMarkedByUs, kMarkedByUs.x,
                                                                       kMarkedByUs.y, 4, tolerance)},
              std::pair{"our own", testing_x11::pattern_mismatch(picture, kMarked, 0, 0, kRootSeed, tolerance)}})
            if (!text.empty()) out += std::string(what) + ": " + text + "\n";
        return out;
    };
    {
        SCOPED_TRACE("screenshot");
        const auto frame = grabber_->grab({.area = kArea, .output = {kArea.width, kArea.height}, .cursor = false});
        ASSERT_TRUE(frame) << frame.error().message;
        EXPECT_EQ(wrong(testing_x11::picture_of(*frame), 0), "");
    }
    SCOPED_TRACE("movie");
    const Region all{0, 0, kArea.width, kArea.height};
    const auto frames = testing_x11::record_frames(kArea, GetParam(), all, [] { std::this_thread::sleep_for(1500ms); });
    ASSERT_GT(frames.size(), 0u);
    for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(wrong(picture_of(frames[i]), kMovieTolerance), "") << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Capture, ForeignMarks, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "CaptureStream" : "RecorderTool"; });

}  // namespace
