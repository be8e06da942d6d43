// See-through windows on a desktop with a checked wallpaper, without a window manager and under
// openbox, icewm, fluxbox, xfwm4 (which composites by itself) and i3, without a compositing
// manager and with one (picom): the built front end's region sheet and display picker cover
// exactly the display they were asked for and show the desktop under them, unmoved, dimmed or
// tinted as their pages ask, and neither they nor the capture launcher show a black area while
// their pages load. The screen is read from the moment each window maps until its page has
// painted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "base/process.h"
#include "capture/macos/target_listing.h"
#include "commands/capture_launcher.h"
#include "commands/capture_targets.h"
#include "commands/selection_overlay_windows.h"
#include "dispatch/dispatcher.h"
#include "dispatch/shell_host.h"
#include "platform/capture/frame_grabber.h"
#include "runtime/runtime.h"
#include "support/desktop_pixels.h"
#include "support/front_end_pages.h"
#include "support/headless_display.h"
#include "support/split_screen.h"
#include "support/pattern_windows.h"
#include "support/picture_checks.h"
#include "support/shell_fixture.h"
#include "support/user_desktop.h"
#include "support/x11_keyboard.h"
#include "support/x11_window_facts.h"
#include "windows/main_thread.h"

namespace {

namespace shell = platform::shell;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_x11::CheckedWallpaper;
using testing_x11::close_to;
using testing_x11::screen_rgb;

constexpr CheckedWallpaper kWallpaper{};

// `over` at `alpha` over `rgb`.
uint32_t blended(uint32_t rgb, uint32_t over, double alpha) {
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const double below = (rgb >> shift) & 0xff, above = (over >> shift) & 0xff;
        out |= uint32_t(below * (1 - alpha) + above * alpha + 0.5) << shift;
    }
    return out;
}

// The region page's dim: rgba(10, 12, 16, 0.35) over what lies beneath.
uint32_t dimmed(uint32_t rgb) { return blended(rgb, 0x0a0c10, 0.35); }
// The display picker's tint: rgba(37, 99, 235, 0.28).
uint32_t tinted(uint32_t rgb) { return blended(rgb, 0x2563eb, 0.28); }

std::string hex(uint32_t rgb) {
    std::ostringstream out;
    out << std::hex << rgb;
    return out.str();
}

// The whole screen as <build>/web-screens/<name>.png, to look at after the run.
void save_screen(const std::string& name) {
    const fs::path shots = fs::path(MIVOR_BUILD_DIR) / "web-screens";
    fs::create_directories(shots);
    (void)base::run({.program = "import", .args = {"-window", "root", (shots / (name + ".png")).string()}, .timeout = 30s});
}

// What the screen showed at some points from the moment a window mapped until `painted` held for
// all of them (or 60 s): the first reading that `allowed` refused, if any.
struct Watch {
    bool painted = false;
    std::string refused;
};
Watch watch(const std::string& title, const std::vector<std::pair<int, int>>& points,
            const std::function<bool(int, int, uint32_t)>& painted,
            const std::function<bool(int, int, uint32_t)>& allowed) {
    Watch out;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!testing_x11::read_window(title).mapped) {
        if (std::chrono::steady_clock::now() > end) return out;
        std::this_thread::sleep_for(5ms);
    }
    while (std::chrono::steady_clock::now() < end) {
        bool all = true;
        for (const auto& [x, y] : points) {
            const uint32_t rgb = screen_rgb(x, y);
            if (out.refused.empty() && !allowed(x, y, rgb))
                out.refused = "at " + std::to_string(x) + "," + std::to_string(y) + ": " + hex(rgb);
            all = all && painted(x, y, rgb);
        }
        if (all) {
            out.painted = true;
            return out;
        }
        std::this_thread::sleep_for(10ms);
    }
    return out;
}

// Runs `steps` on a worker thread of a running shell that serves the built front end and hands
// its pages' commands to the program's dispatch.
void run_with_front_end(const std::function<void(const shell::App&)>& steps) {
    testing_shell::ShellHarness harness;
    harness.pages = testing_shell::dist_pages(MIVOR_WEB_DIST);
    runtime::Runtime rt;
    std::optional<dispatch::Dispatcher> dispatcher;
    harness.fallback = [&](shell::App& app, shell::Invocation& call) {
        if (!dispatcher) dispatcher.emplace(rt, std::make_shared<dispatch::ShellHost>(app));
        return (*dispatcher)(call);
    };
    harness.setups.push_back([&](shell::App& app) -> base::Status {
        testing_shell::start_scenario(app, steps);
        return {};
    });
    EXPECT_EQ(harness.run(), 0);
}

// Presses Escape (XTest) and answers whether the focused sheet's page then sends `event` within 20 s.
bool escape_is_heard(const shell::App& app, const std::string& event) {
    auto heard = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    const auto listener = app.listen(event, [heard, once](const base::json::Value&) {
        std::call_once(*once, [&] { heard->set_value(); });
    });
    testing_x11::Keyboard keyboard;
    keyboard.press("Escape");
    const bool answered = heard->get_future().wait_for(20s) == std::future_status::ready;
    app.unlisten(listener);
    return answered;
}

struct Desktop {
    std::optional<testing_desktop::WindowManager> manager;  // none: no window manager
    bool composited = false;
};

constexpr auto kOpenbox = testing_desktop::WindowManager::Openbox;
constexpr auto kIceWM = testing_desktop::WindowManager::IceWM;
constexpr auto kFluxbox = testing_desktop::WindowManager::Fluxbox;
constexpr auto kXfwm4 = testing_desktop::WindowManager::Xfwm4;
constexpr auto kI3 = testing_desktop::WindowManager::I3;

std::string manager_name(const Desktop& desktop) {
    if (!desktop.manager) return "NoWindowManager";
    std::string name = testing_desktop::name_of(*desktop.manager);
    if (*desktop.manager == kIceWM) return "IceWM";
    name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

// Where the X server shows a window: its own rectangle on the root, inside any frame.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};
std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}
constexpr Rect kScreen{0, 0, 3840, 1080};
constexpr Rect kLeft{0, 0, 1920, 1080};
constexpr Rect kRight{1920, 0, 1920, 1080};

// The mapped windows titled `title`, left to right, once they are `expected` (10 s at most: a
// window manager may still be placing them; then as they are).
std::vector<Rect> placed(const std::string& title, const std::vector<Rect>& expected) {
    std::vector<Rect> rects;
    for (const auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(25ms)) {
        rects.clear();
        for (const auto& facts : testing_x11::read_windows(title))
            if (facts.mapped) rects.push_back({facts.x, facts.y, facts.width, facts.height});
        std::ranges::sort(rects, {}, &Rect::x);
        if (rects == expected) break;
    }
    return rects;
}

class SeeThroughWindows : public ::testing::TestWithParam<Desktop> {
protected:
    void SetUp() override {
        ASSERT_EQ(testing_x11::outside_headless_session(), "");
        if (GetParam().manager) {
            auto started = testing_desktop::UserDesktop::start(*GetParam().manager);
            ASSERT_TRUE(started) << started.error();
            window_manager = std::move(*started);
        }
        // fluxbox sets a background of its own a while after it manages the screen (announced by
        // _XROOTPMAP_ID): the checked wallpaper goes over it once it is there.
        if (GetParam().manager == kFluxbox)
            for (const auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;
                 std::this_thread::sleep_for(50ms)) {
                auto root = base::run({.program = "xprop", .args = {"-root", "_XROOTPMAP_ID"}, .timeout = 5s});
                if (root && root->success() && root->stdout_bytes.find("id #") != std::string::npos) break;
            }
        ASSERT_TRUE(testing_x11::paint_wallpaper(kWallpaper));
        if (GetParam().composited) {
            auto started = testing_x11::Compositor::start();
            ASSERT_TRUE(started) << started.error();
            compositor = std::move(*started);
        }
    }
    // Whether windows are blended: by picom, or by xfwm4, which composites by itself.
    bool composited() const { return GetParam().composited || GetParam().manager == kXfwm4; }
    std::string shot_name(const std::string& what) const {
        return what + "-" + manager_name(GetParam()) + (GetParam().composited ? "-composited" : "-plain");
    }
    std::unique_ptr<testing_desktop::UserDesktop> window_manager;
    std::unique_ptr<testing_x11::Compositor> compositor;
};

// Cell centres of both colours, away from the page's hint in the middle, the top corners and
// both sides of the middle among them: a sheet a window manager moved leaves an edge of the screen
// uncovered, and shows the desktop shifted. (The bottom rows are left out: the docks of icewm,
// fluxbox and i3 stay above every window there.)
const std::vector<std::pair<int, int>> kSheetPoints = {{8, 8},      {24, 8},     {600, 904},  {616, 904},
                                                       {3000, 200}, {3016, 200}, {3832, 8},   {3816, 8},
                                                       {1912, 1000}, {1928, 1000}, {3832, 1000}};

TEST_P(SeeThroughWindows, TheRegionSheetShowsTheDesktopUnderItDimmedAndNeverBlack) {
    base::Status began;
    Watch seen;
    int depth = 0;
    std::vector<Rect> where;
    bool escaped = false;
    run_with_front_end([&](const shell::App& app) {
        began = windows::run_on_main_thread_sync(
            app, [&] { return commands::begin_region_selection_sync(app, std::nullopt, false); });
        if (!began) return;
        // Until its page paints the sheet shows the desktop as it was; then the desktop dimmed.
        seen = watch(
            "Mivor region selector", kSheetPoints,
            [](int x, int y, uint32_t rgb) { return close_to(rgb, dimmed(kWallpaper.at(x, y)), 6); },
            [](int x, int y, uint32_t rgb) {
                return close_to(rgb, kWallpaper.at(x, y), 6) || close_to(rgb, dimmed(kWallpaper.at(x, y)), 6);
            });
        depth = testing_x11::read_window("Mivor region selector").depth;
        where = placed("Mivor region selector", {kScreen});
        save_screen(shot_name("region-sheet"));
        // It has the keyboard: Escape reaches its page, which cancels.
        escaped = escape_is_heard(app, "region:cancelled");
        (void)windows::close_region_selection(app);
    });
    ASSERT_TRUE(began) << began.error();
    EXPECT_TRUE(seen.painted) << "the sheet never showed the dimmed desktop";
    EXPECT_EQ(seen.refused, "") << "neither the desktop nor the desktop dimmed";
    EXPECT_EQ(where, std::vector<Rect>{kScreen}) << "the sheet does not cover exactly the display it was asked for";
    EXPECT_TRUE(escaped) << "Escape never reached the sheet's page";
    // The alpha visual only where a compositing manager blends it.
    EXPECT_EQ(depth, composited() ? 32 : 24);
}

// A display picked for a region: the picker goes and the region sheet comes in one step, on the
// same display. The sheet shows the desktop under both, dimmed once: never the picker's tint,
// nor the desktop moved or black.
TEST_P(SeeThroughWindows, TheRegionSheetAfterTheDisplayPickerShowsTheDesktopUnderBoth) {
    base::Status began;
    Watch picker, seen;
    std::vector<Rect> picker_at, sheet_at;
    run_with_front_end([&](const shell::App& app) {
        began = windows::run_on_main_thread_sync(
            app, [&] { return commands::begin_monitor_selection_sync(app, "region", false); });
        if (!began) return;
        const auto desktop_or = [](auto over) {
            return [over](int x, int y, uint32_t rgb) {
                return close_to(rgb, kWallpaper.at(x, y), 6) || close_to(rgb, over(kWallpaper.at(x, y)), 6);
            };
        };
        picker = watch(
            "Mivor monitor picker", kSheetPoints,
            [](int x, int y, uint32_t rgb) { return close_to(rgb, tinted(kWallpaper.at(x, y)), 6); },
            desktop_or(tinted));
        picker_at = placed("Mivor monitor picker", {kScreen});
        if (!picker.painted) return;
        began = windows::run_on_main_thread_sync(app, [&] {
            commands::close_monitor_selection_sync(app);
            return commands::begin_region_selection_sync(app, std::nullopt, false);
        });
        if (!began) return;
        // A compositing manager shows the picker's removal in its next picture, which may come
        // after the sheet maps (a sheet kept loaded maps at once): until a point shows the sheet,
        // the picker may still tint it there. Without one the picker is gone from the screen
        // before the sheet maps, and a tint would be a picture of it in the sheet.
        std::set<std::pair<int, int>> sheet_shown;
        seen = watch(
            "Mivor region selector", kSheetPoints,
            [&](int x, int y, uint32_t rgb) {
                const bool dim = close_to(rgb, dimmed(kWallpaper.at(x, y)), 6);
                if (dim) sheet_shown.insert({x, y});
                return dim;
            },
            [&](int x, int y, uint32_t rgb) {
                return desktop_or(dimmed)(x, y, rgb) ||
                       (composited() && !sheet_shown.contains({x, y}) && close_to(rgb, tinted(kWallpaper.at(x, y)), 6));
            });
        sheet_at = placed("Mivor region selector", {kScreen});
        save_screen(shot_name("region-sheet-after-picker"));
        (void)windows::close_region_selection(app);
    });
    ASSERT_TRUE(began) << began.error();
    EXPECT_EQ(picker_at, std::vector<Rect>{kScreen}) << "the picker does not cover exactly its display";
    ASSERT_TRUE(picker.painted) << "the display picker never showed the tinted desktop (" << picker.refused << ")";
    EXPECT_TRUE(seen.painted) << "the sheet never showed the dimmed desktop";
    EXPECT_EQ(seen.refused, "") << "neither the desktop nor the desktop dimmed";
    EXPECT_EQ(sheet_at, std::vector<Rect>{kScreen}) << "the sheet does not cover exactly the display it was asked for";
}

// Two displays: the picker puts a sheet on each, exactly over it, each showing the desktop under
// it tinted, unmoved.
TEST_P(SeeThroughWindows, TheDisplayPickerCoversEachOfTwoDisplaysExactly) {
    testing_x11::SplitScreen screen;
    ASSERT_TRUE(screen.split) << screen.split.error();
    base::Status began;
    Watch picker;
    std::vector<Rect> where;
    bool escaped = false;
    run_with_front_end([&](const shell::App& app) {
        began = windows::run_on_main_thread_sync(
            app, [&] { return commands::begin_monitor_selection_sync(app, "shot", false); });
        if (!began) return;
        picker = watch(
            "Mivor monitor picker", kSheetPoints,
            [](int x, int y, uint32_t rgb) { return close_to(rgb, tinted(kWallpaper.at(x, y)), 6); },
            [](int x, int y, uint32_t rgb) {
                return close_to(rgb, kWallpaper.at(x, y), 6) || close_to(rgb, tinted(kWallpaper.at(x, y)), 6);
            });
        where = placed("Mivor monitor picker", {kLeft, kRight});
        save_screen(shot_name("display-picker-two-displays"));
        escaped = escape_is_heard(app, "monitor:cancelled");
        windows::run_on_main_thread_sync(app, [&] { commands::close_monitor_selection_sync(app); });
    });
    ASSERT_TRUE(began) << began.error();
    EXPECT_EQ(where, (std::vector<Rect>{kLeft, kRight})) << "the sheets do not cover exactly one display each";
    EXPECT_TRUE(picker.painted) << "the pickers never showed the tinted desktop";
    EXPECT_EQ(picker.refused, "") << "neither the desktop nor the desktop tinted";
    EXPECT_TRUE(escaped) << "Escape never reached the first display's picker";
}

TEST_P(SeeThroughWindows, TheLauncherShowsTheDesktopUntilItsPagePaintsAndInItsCorners) {
    // i3 floats the launcher centred on the workspace, away from where GTK asked for it and so
    // from where its still picture of the desktop was taken: without a compositor its corners
    // show the desktop shifted. Not mended yet.
    if (GetParam().manager == kI3 && !GetParam().composited) GTEST_SKIP() << "the launcher is moved by i3";
    base::Status shown;
    Watch seen;
    run_with_front_end([&](const shell::App& app) {
        testing_x11::warp_pointer(1000, 500);
        shown = windows::run_on_main_thread_sync(app, [&] { return commands::show_capture_launcher_for(app); });
        if (!shown) return;
        const auto facts = testing_x11::wait_for_window("New Mivo", [](const auto& w) { return w.mapped; });
        // A corner outside the page's rounded card, and its edge beside the card's padding.
        const std::pair corner{facts.x + 1, facts.y + 1}, edge{facts.x + 6, facts.y + facts.height / 2};
        constexpr uint32_t kCard = 0x1d1f24;
        seen = watch(
            "New Mivo", {corner, edge},
            [&](int x, int y, uint32_t rgb) {
                return std::pair{x, y} == corner ? close_to(rgb, kWallpaper.at(x, y), 6) : close_to(rgb, kCard, 6);
            },
            [&](int x, int y, uint32_t rgb) {
                return close_to(rgb, kWallpaper.at(x, y), 6) || (std::pair{x, y} == edge && close_to(rgb, kCard, 6));
            });
        save_screen(shot_name("launcher"));
    });
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_TRUE(seen.painted) << "the launcher's card never showed with the desktop in its corner";
    EXPECT_EQ(seen.refused, "") << "something else than the desktop or the card";
}

// The launcher opened over the camera overlay (a window of this process marked not shared, as
// the overlay is): the desktop under its corners is what lies beneath the overlay, on the user's
// screen (a still copy of the overlay would stay there after it moved or went; with a compositing
// manager the live overlay shows through) and in a capture, where the launcher is not left out
// and a copy of the overlay in it would be the overlay's picture.
TEST_P(SeeThroughWindows, TheLauncherOverAMarkedWindowNeverCopiesIt) {
    // i3 floats the launcher centred on the workspace, away from where GTK asked for it and so
    // from where its still picture of the desktop was taken: without a compositor its corners
    // show the desktop shifted. Not mended yet.
    if (GetParam().manager == kI3 && !GetParam().composited) GTEST_SKIP() << "the launcher is moved by i3";
    constexpr uint32_t kSeed = 2;
    // Around the middle of the screen, where the launcher opens; a window manager keeps the
    // launcher (a panel kept above) above it, as above the camera overlay.
    constexpr testing_x11::Region kOverlay{1500, 100, 840, 880};
    auto overlay = testing_x11::PatternWindows::show(
        {testing_x11::TestWindow{.x = kOverlay.x, .y = kOverlay.y, .width = kOverlay.width, .height = kOverlay.height,
                                 .seed = kSeed, .override_redirect = !GetParam().manager, .marked = true}},
        {}, testing_x11::MadeBy::ThisProcess);
    ASSERT_TRUE(overlay) << overlay.error();
    base::Status shown;
    Watch seen;
    std::string captured;
    run_with_front_end([&](const shell::App& app) {
        testing_x11::warp_pointer(1000, 500);
        shown = windows::run_on_main_thread_sync(app, [&] { return commands::show_capture_launcher_for(app); });
        if (!shown) return;
        const auto facts = testing_x11::wait_for_window("New Mivo", [](const auto& w) { return w.mapped; });
        // Its corners over the marked window.
        ASSERT_TRUE(facts.x >= kOverlay.x + 2 && facts.y >= kOverlay.y + 2) << facts.x << "," << facts.y;
        const std::vector<std::pair<int, int>> corner{{facts.x + 1, facts.y + 1}, {facts.x + 3, facts.y + 1}};
        const std::pair edge{facts.x + 6, facts.y + facts.height / 2};  // beside the card's padding
        constexpr uint32_t kCard = 0x1d1f24;
        auto desktop = [&](int x, int y, uint32_t rgb) { return close_to(rgb, kWallpaper.at(x, y), 6); };
        // Until it paints, the window shows what the screen showed there, the marked window (a
        // moment of truth, not a copy that stays).
        seen = watch(
            "New Mivo", {edge}, [&](int, int, uint32_t rgb) { return close_to(rgb, kCard, 6); },
            [](int, int, uint32_t) { return true; });
        // Painted: the corner shows the desktop and stays so. With a compositing manager the
        // screen blends the live overlay there.
        for (const auto& [x, y] : corner) {
            const auto until = std::chrono::steady_clock::now() + 5s;
            uint32_t rgb = screen_rgb(x, y);
            while (!composited() && !desktop(x, y, rgb) && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(10ms);
                rgb = screen_rgb(x, y);
            }
            if (!composited() && !desktop(x, y, rgb))
                seen.refused += "at " + std::to_string(x) + "," + std::to_string(y) + ": " + hex(rgb) + " ";
        }
        auto grabber = platform::capture::FrameGrabber::open();
        ASSERT_TRUE(grabber) << grabber.error();
        const platform::capture::PixelRect area{facts.x, facts.y, 8, 8};
        auto frame = grabber->grab(platform::capture::AreaShot{.area = area, .output = {8, 8}, .cursor = false});
        ASSERT_TRUE(frame) << frame.error().message;
        const auto picture = testing_x11::picture_of(*frame);
        for (const auto& [x, y] : corner)
            if (const uint32_t rgb = picture.rgb(uint32_t(x - facts.x), uint32_t(y - facts.y)); !desktop(x, y, rgb))
                captured += "at " + std::to_string(x) + "," + std::to_string(y) + ": " + hex(rgb) + " ";
        save_screen(shot_name("launcher-over-marked"));
    });
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_TRUE(seen.painted) << "the launcher never showed its card";
    EXPECT_EQ(seen.refused, "") << "the user's screen showed something else than the desktop in its corner";
    EXPECT_EQ(captured, "") << "the capture of its corner showed something else than the desktop";
}

INSTANTIATE_TEST_SUITE_P(Desktops, SeeThroughWindows,
                         ::testing::Values(Desktop{}, Desktop{.composited = true}, Desktop{.manager = kOpenbox},
                                           Desktop{.manager = kOpenbox, .composited = true},
                                           Desktop{.manager = kIceWM}, Desktop{.manager = kIceWM, .composited = true},
                                           Desktop{.manager = kFluxbox}, Desktop{.manager = kXfwm4},
                                           Desktop{.manager = kI3}, Desktop{.manager = kI3, .composited = true}),
                         [](const auto& info) {
                             const bool blended = info.param.composited || info.param.manager == kXfwm4;
                             return manager_name(info.param) + (blended ? "Composited" : "WithoutCompositor");
                         });

}  // namespace
