// Another program's window is listed and captured under the window managers users run:
// reparenting ones (openbox, icewm, xfwm4 with its compositor), those whose frames are
// override-redirect (fluxbox, and i3, which also tiles the window), and none at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <mutex>
#include <thread>

#include "capture/macos/target_listing.h"
#include "commands/screenshots.h"
#include "platform/capture/shareable_content.h"
#include "platform/image/webp.h"
#include "capture_fixture.h"
#include "support/picture_checks.h"
#include "support/user_desktop.h"
#include "support/x11_window_facts.h"

#include <X11/Xlib.h>  // last: its macros clash with the names above

namespace {

using namespace std::chrono_literals;
using testing_desktop::UserDesktop;
using testing_desktop::WindowManager;

constexpr uint32_t kSeed = 7;
constexpr uint32_t kWidth = 480;
constexpr uint32_t kHeight = 360;
// Lossy WebP at quality 90 keeps the centre of each pattern cell within a few levels.
constexpr int kTolerance = 24;

// Whether a window manager has put the window in a frame of its own.
bool framed(uint32_t id) {
    std::lock_guard lock(testing_x11::connecting());
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool found = false;
    for (const auto& top : testing_x11::top_levels(display)) found |= top.client == id && top.frame != id;
    XCloseDisplay(display);
    return found;
}

// The listed window with this id once it is on screen (in its frame when a window manager runs)
// and its size has settled (a tiling manager may still be fitting its frame to the screen when it
// is first listed), or none after 10 s.
std::optional<capture::macos::WindowInfo> listed(uint32_t id, bool managed) {
    std::optional<capture::macos::WindowInfo> before;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(i == 0 ? 0ms : 100ms);
        if (managed && !framed(id)) continue;
        capture::macos::clear_capture_targets_cache();
        auto windows = capture::macos::list_windows();
        if (!windows) continue;
        auto found = std::find_if(windows->begin(), windows->end(),
                                  [&](const auto& w) { return w.id == id && w.is_on_screen; });
        if (found == windows->end()) continue;
        if (before && before->width == found->width && before->height == found->height) return *found;
        before = *found;
    }
    return std::nullopt;
}

// Where the shareable content places the window's frame on the screen.
std::optional<platform::capture::Rect> frame_of(uint32_t id) {
    auto content = platform::capture::shareable_content();
    if (!content) return std::nullopt;
    for (const auto& w : content->windows)
        if (w.id == id) return w.frame;
    return std::nullopt;
}

class DesktopWindows : public testing_x11::CaptureTest,
                       public ::testing::WithParamInterface<std::optional<WindowManager>> {};

TEST_P(DesktopWindows, AnotherProgramsWindowIsListedAndCaptured) {
    auto shown = show({{.x = 300, .y = 200, .width = kWidth, .height = kHeight, .seed = kSeed,
                        .title = "a listed window", .wm_name = "a listed window", .instance = "listed",
                        .klass = "Listed"}},
                       testing_x11::kPointerAside, testing_x11::MadeBy::OtherProcess);
    ASSERT_TRUE(shown);
    // The window manager starts on the window, as a session's does, and manages it at once.
    std::unique_ptr<UserDesktop> desktop;
    if (GetParam()) {
        auto started = UserDesktop::start(*GetParam());
        ASSERT_TRUE(started) << started.error();
        desktop = std::move(*started);
    }
    const uint32_t id = shown->ids()[0];

    const auto window = listed(id, GetParam().has_value());
    ASSERT_TRUE(window) << "the window is not in the list of capturable windows";
    EXPECT_EQ(window->title, "a listed window");
    EXPECT_EQ(window->app_name, "Listed");
    EXPECT_GE(window->width, kWidth);
    EXPECT_GE(window->height, kHeight);

    // The capture is the window with its frame, and shows the window's own picture where the
    // client sits in that frame. A window the manager has just framed or fitted may not have
    // painted itself again yet (on a busy machine that takes a while): until then it is taken again.
    std::string size, mismatch = "not captured";
    for (const auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(100ms)) {
        const auto now = listed(id, GetParam().has_value());
        const auto frame = frame_of(id);
        const auto client = testing_x11::read_window("a listed window");
        ASSERT_TRUE(now && frame && client.found);
        auto bytes = commands::capture_window(id);
        ASSERT_TRUE(bytes) << bytes.error();
        auto image = platform::image::decode_webp(*bytes);
        ASSERT_TRUE(image) << image.error();
        size = image->width == now->width && image->height == now->height
                   ? ""
                   : std::to_string(image->width) + "x" + std::to_string(image->height) + " captured, " +
                         std::to_string(now->width) + "x" + std::to_string(now->height) + " listed";
        const int32_t left = client.x - int32_t(frame->x);
        const int32_t top = client.y - int32_t(frame->y);
        mismatch = testing_x11::pattern_mismatch(testing_x11::picture_of(*image), {left, top, kWidth, kHeight}, left,
                                                 top, kSeed, kTolerance);
        if (size.empty() && mismatch.empty()) break;
    }
    EXPECT_EQ(size, "");
    EXPECT_EQ(mismatch, "");
}

INSTANTIATE_TEST_SUITE_P(
    WindowManagers, DesktopWindows,
    ::testing::Values(std::nullopt, WindowManager::Openbox, WindowManager::IceWM, WindowManager::Xfwm4,
                      WindowManager::Fluxbox, WindowManager::I3),
    [](const auto& info) { return info.param ? testing_desktop::name_of(*info.param) : "none"; });

}  // namespace
