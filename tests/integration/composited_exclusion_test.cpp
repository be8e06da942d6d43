// Windows marked not shared stay out of every frame on the desktops users run: a root painted by
// xsetroot (a solid colour or its plaid, published nowhere) or a wallpaper tiled by feh (published
// for compositing managers), with or without openbox, and with a
// compositing manager that paints the screen itself (picom and xcompmgr, with shadows and
// fades) or none. What shows in their place is what the screen showed there without them, their
// shadows and fades included, and nothing the grabber keeps stays on the user's screen. A window
// whose program paints it only a while after its map (as a toolkit's first frame comes) holds the
// screen's old pixels until then, marked window included: those never reach a frame either, of
// the area or of that window alone; nor does the new part of a window grown under a marked one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "capture_fixture.h"
#include "platform/capture/shareable_content.h"
#include "support/composited_desktop.h"
#include "support/desktop_fixtures.h"
#include "support/movie_checks.h"
#include "support/picture_checks.h"
#include "support/temp_dir.h"
#include "support/user_desktop.h"
#include "video/macos/control.h"
#include "video/macos/start.h"
#include "video/macos/stop.h"

// Last, its macros undone: they would clash with the headers above and with gtest's Bool().
#include <X11/Xlib.h>
#undef Bool
#undef Status

namespace {

using namespace std::chrono_literals;
using testing_desktop::DesktopKind;
using testing_x11::Region;
using testing_x11::TestWindow;

constexpr platform::capture::PixelRect kArea{0, 0, 640, 480};
// The marked window, on the pattern's cell grid, and around it the reach of a compositing
// manager's shadow.
constexpr Region kMarked{416, 64, 160, 192};
constexpr uint32_t kMarkedSeed = 2;
constexpr Region kAround{368, 16, 256, 288};

const std::vector<std::string> kSolid = {"-solid", "#c03060"};
const std::vector<std::string> kPlaid = {"-mod", "16", "16", "-fg", "#2f6f8f", "-bg", "#e8dcc0"};
const std::vector<std::string> kPicom = {"picom", "--backend", "xrender", "-c"};
const std::vector<std::string> kPicomFading = {"picom", "--backend", "xrender", "-c", "-f"};
const std::vector<std::string> kXcompmgr = {"xcompmgr", "-c", "-f"};

struct Desktop {
    const char* name;
    DesktopKind kind;
};
void PrintTo(const Desktop& desktop, std::ostream* out) { *out << desktop.name; }
const Desktop kDesktops[] = {
    {"PicomOverSolid", {kSolid, kPicom, false}},
    {"PicomFadingOverPlaid", {kPlaid, kPicomFading, false}},
    {"PicomFadingOverSolidWithOpenbox", {kSolid, kPicomFading, true}},
    {"XcompmgrOverSolid", {kSolid, kXcompmgr, false}},
    {"PicomFadingOverFehTile", {{}, kPicomFading, false}},
    {"XcompmgrOverPlaidWithOpenbox", {kPlaid, kXcompmgr, true}},
    {"OpenboxOverPlaid", {kPlaid, {}, true}},
    {"BareOverSolid", {kSolid, {}, false}},
};

// A picture of a region as 0xRRGGBB per pixel.
struct Shot {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(uint32_t x, uint32_t y) const { return rgb[size_t(y) * width + x]; }
};

Shot shot_of(const testing_x11::Picture& picture, const Region& r) {
    Shot s{r.width, r.height, {}};
    s.rgb.reserve(size_t(r.width) * r.height);
    for (uint32_t y = 0; y < r.height; ++y)
        for (uint32_t x = 0; x < r.width; ++x) s.rgb.push_back(picture.rgb(uint32_t(r.x) + x, uint32_t(r.y) + y));
    return s;
}

Shot shot_of(const testing_media::RgbFrame& frame) {
    Shot s{frame.width, frame.height, {}};
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) s.rgb.push_back(frame.at(x, y));
    return s;
}

// "" when every 8x8 block of `a` has the mean colour of `b`'s within 24 per channel (H.264's
// losses stay well within; a marked window, its shadow or a fade of it does not), else the first
// block that differs.
std::string differing_block(const Shot& a, const Shot& b) {
    if (a.width != b.width || a.height != b.height) return "sizes differ";
    for (uint32_t by = 0; by + 8 <= a.height; by += 8) {
        for (uint32_t bx = 0; bx + 8 <= a.width; bx += 8) {
            int sum_a[3] = {}, sum_b[3] = {};
            for (uint32_t y = by; y < by + 8; ++y) {
                for (uint32_t x = bx; x < bx + 8; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        sum_a[c] += int(a.at(x, y) >> (16 - 8 * c) & 0xFF);
                        sum_b[c] += int(b.at(x, y) >> (16 - 8 * c) & 0xFF);
                    }
                }
            }
            for (int c = 0; c < 3; ++c)
                if (std::abs(sum_a[c] - sum_b[c]) > 24 * 64)
                    return "block at " + std::to_string(bx) + "," + std::to_string(by) + " differs";
        }
    }
    return "";
}

// The cells of the marked window's pattern that show in the picture of its rectangle, each
// channel within `tolerance` (other patterns and the wallpaper match a few cells at 30).
int marked_cells(const Shot& s, int tolerance = 30) {
    int found = 0;
    for (uint32_t y = testing_x11::kCell / 2; y < s.height; y += testing_x11::kCell) {
        for (uint32_t x = testing_x11::kCell / 2; x < s.width; x += testing_x11::kCell) {
            const uint32_t want = testing_x11::pattern_color(kMarkedSeed, x, y), got = s.at(x, y);
            bool near = true;
            for (int shift : {0, 8, 16})
                near &= std::abs(int(want >> shift & 0xFF) - int(got >> shift & 0xFF)) <= tolerance;
            found += near;
        }
    }
    return found;
}

class ComposedDesktop : public testing_x11::CaptureTest,
                        public ::testing::WithParamInterface<std::tuple<Desktop, bool>> {
protected:
    void SetUp() override {
        testing_x11::CaptureTest::SetUp();
        if (HasFatalFailure()) return;
        auto desktop = testing_desktop::CompositedDesktop::start(std::get<0>(GetParam()).kind);
        ASSERT_TRUE(desktop) << desktop.error();
        desktop_ = std::move(*desktop);
    }
    void TearDown() override {
        if (video::macos::is_recording()) (void)video::macos::stop();
    }
    bool stream() const { return std::get<1>(GetParam()); }

    // The region as the screen shows it, once two reads 200 ms apart agree (a compositing
    // manager paints a moment after a change).
    std::optional<Shot> settled(const Region& r, const std::optional<Shot>& until_like = std::nullopt) {
        std::optional<Shot> last;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto frame = grabber_->grab({.area = kArea, .output = {kArea.width, kArea.height}, .cursor = false});
            if (!frame) {
                ADD_FAILURE() << frame.error().message;
                return std::nullopt;
            }
            Shot now = shot_of(testing_x11::picture_of(*frame), r);
            const bool same = last && last->rgb == now.rgb;
            if (same && (!until_like || differing_block(now, *until_like).empty())) return now;
            last = std::move(now);
            std::this_thread::sleep_for(200ms);
        }
        return last;
    }

    std::vector<testing_media::RgbFrame> record(const Region& r, const std::function<void()>& during) {
        return testing_x11::record_frames(kArea, stream(), r, during);
    }

    std::unique_ptr<testing_desktop::CompositedDesktop> desktop_;
};

// Shown before the recording starts (a screenshot then leaves it out), then hidden and shown
// again every 120 ms (a compositing manager's fade takes longer than that) and left hidden: no
// frame shows it, its shadow or a fade of it, and once it is gone the user's screen shows what
// it showed before.
TEST_P(ComposedDesktop, AMarkedWindowShownAndHiddenNeverShowsAndLeavesNoTrace) {
    const auto before = settled(kAround);
    ASSERT_TRUE(before);
    std::vector<testing_media::RgbFrame> frames;
    {
        auto windows = show({TestWindow{.x = kMarked.x, .y = kMarked.y, .width = kMarked.width,
                                        .height = kMarked.height, .seed = kMarkedSeed, .override_redirect = true,
                                        .marked = true, .toggles = 9, .toggle_ms = 120}});
        ASSERT_TRUE(windows);
        {
            SCOPED_TRACE("screenshot");  // a grabber of its own, as a screenshot opens
            auto grabber = platform::capture::FrameGrabber::open();
            ASSERT_TRUE(grabber) << grabber.error();
            const auto shot = grabber->grab({.area = kArea, .output = {kArea.width, kArea.height}, .cursor = false});
            ASSERT_TRUE(shot) << shot.error().message;
            EXPECT_EQ(differing_block(shot_of(testing_x11::picture_of(*shot), kAround), *before), "");
        }
        auto moving = testing_desktop::MovingWindow::open("moving beside", 0, 240, 320, 240);
        ASSERT_TRUE(moving) << moving.error();
        frames = record(kAround, [&] {
            std::this_thread::sleep_for(500ms);
            auto toggled = windows->toggle_and_wait(30s);
            EXPECT_TRUE(toggled) << toggled.error();
            // Hidden now: the manager's last pictures of it, and its fade, come after this.
            std::this_thread::sleep_for(800ms);
        });
    }
    ASSERT_GT(frames.size(), 10u);
    std::string wrong;
    int count = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto differs = differing_block(shot_of(frames[i]), *before);
        if (differs.empty()) continue;
        if (++count <= 3) wrong += "frame " + std::to_string(i) + ": " + differs + "\n";
    }
    EXPECT_EQ(count, 0) << wrong << count << " of " << frames.size() << " frames";
    const auto after = settled(kAround, before);
    ASSERT_TRUE(after);
    EXPECT_EQ(differing_block(*after, *before), "") << "the user's screen after the window went";
}

// Two windows whose program paints them 150 ms after each map, one below and one above the marked
// window, shown and hidden again and again while it stays: until they are painted they hold the
// screen's old pixels, the marked window's among them, and no frame may show those.
TEST_P(ComposedDesktop, WindowsPaintedLateOverAndUnderAMarkedOneNeverCarryIt) {
    auto late = [](int32_t x, int32_t y, uint32_t seed) {
        return TestWindow{.x = x, .y = y, .width = 128, .height = 128, .seed = seed, .override_redirect = true,
                          .toggles = 6, .toggle_ms = 250, .late_paint_ms = 150};
    };
    auto windows = show({late(kMarked.x - 64, kMarked.y + 96, 6),
                         TestWindow{.x = kMarked.x, .y = kMarked.y, .width = kMarked.width, .height = kMarked.height,
                                    .seed = kMarkedSeed, .override_redirect = true, .marked = true},
                         late(kMarked.x + 64, kMarked.y - 32, 5)});
    ASSERT_TRUE(windows);
    const auto frames = record(kMarked, [&] {
        std::this_thread::sleep_for(300ms);
        auto toggled = windows->toggle_and_wait(30s);
        EXPECT_TRUE(toggled) << toggled.error();
        std::this_thread::sleep_for(300ms);
    });
    ASSERT_GT(frames.size(), 5u);
    int count = 0;
    std::string wrong;
    for (size_t i = 0; i < frames.size(); ++i) {
        const int cells = marked_cells(shot_of(frames[i]));
        if (cells < 2) continue;
        if (++count <= 3) wrong += "frame " + std::to_string(i) + ": " + std::to_string(cells) + " cells\n";
    }
    EXPECT_EQ(count, 0) << wrong << count << " of " << frames.size() << " frames show the marked window";
}

// The capture stream's grabber on a few of the desktops above (a plain server, picom with and
// without fading, xcompmgr).
class DesktopCapture : public testing_x11::CaptureTest, public ::testing::WithParamInterface<Desktop> {
protected:
    void SetUp() override {
        testing_x11::CaptureTest::SetUp();
        if (HasFatalFailure()) return;
        auto desktop = testing_desktop::CompositedDesktop::start(GetParam().kind);
        ASSERT_TRUE(desktop) << desktop.error();
        desktop_ = std::move(*desktop);
    }

    // Grabs until a grab finds nothing changed and nothing wakes the capture for two seconds
    // after it (a compositing manager's repaints count for 1.5 s after the windows changed);
    // false when that did not come within 20 s.
    bool settle() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto frame = grabber_->grab_changes(kShot);
            if (!frame) {
                ADD_FAILURE() << frame.error().message;
                return false;
            }
            if (!*frame && !grabber_->wait_for_change(std::chrono::steady_clock::now() + 2s, -1)) return true;
        }
        return false;
    }

    static constexpr platform::capture::AreaShot kShot{.area = kArea, .output = {kArea.width, kArea.height},
                                                      .cursor = false};
    std::unique_ptr<testing_desktop::CompositedDesktop> desktop_;
};

// A still capture of an area with a marked window painting itself 30 times a second in it (a camera
// picture), and another picture painting outside the area: neither wakes the capture (each wake
// costs a round trip, and the marked window's pictures never reach a frame), on a plain server and
// under compositing managers, which repaint the marked window's rectangle on the root. A picture
// that starts painting inside the area wakes it at once.
TEST_P(DesktopCapture, OnlyChangesItShowsWakeAStillCapture) {
    // Made and marked by this process, which captures: only its own marks count.
    auto camera = show({TestWindow{.x = kMarked.x, .y = kMarked.y, .width = kMarked.width, .height = kMarked.height,
                                   .seed = kMarkedSeed, .override_redirect = true, .marked = true, .moving_ms = 33}});
    ASSERT_TRUE(camera);
    auto outside = testing_desktop::MovingWindow::open("outside the area", int32_t(kArea.width) + 64, 0, 320, 240);
    ASSERT_TRUE(outside) << outside.error();
    ASSERT_TRUE(settle()) << "the capture kept waking";
    // Some 90 pictures of each painted meanwhile.
    int woken = 0;
    for (int i = 0; i < 3; ++i) {
        woken += grabber_->wait_for_change(std::chrono::steady_clock::now() + 1s, -1);
        auto frame = grabber_->grab_changes(kShot);
        ASSERT_TRUE(frame) << frame.error().message;
        EXPECT_FALSE(*frame) << "a frame of a still area, wait " << i;
    }
    EXPECT_EQ(woken, 0) << "of 3 waits of a second";

    auto inside = testing_desktop::MovingWindow::open("inside the area", 0, 240, 160, 120);
    ASSERT_TRUE(inside) << inside.error();
    // Each wait ends in a wake, and within a few the picture read has moved (a picture may be
    // painted again unchanged).
    bool moved = false;
    for (int i = 0; i < 10 && !moved; ++i) {
        EXPECT_TRUE(grabber_->wait_for_change(std::chrono::steady_clock::now() + 2s, -1)) << "wait " << i;
        auto frame = grabber_->grab_changes(kShot);
        ASSERT_TRUE(frame) << frame.error().message;
        moved = bool(*frame);
    }
    EXPECT_TRUE(moved) << "the picture in the area moves";
}

// The desktops above without a compositing manager. Under one, a paint that comes before the
// grabber's next request after a map cannot be told from the server's own report of the map, and
// is missed; a manager that fades also shows a window for a while after it went, which a frame
// cannot tell from one painted late.
class DesktopCaptureWithoutManager : public DesktopCapture {};

// A window whose program paints it a moment after each map (as most do, on their first expose),
// mapped again and again over a marked window: the grabber watches it while it is unmapped, so
// that paint is never missed, and once it shows beside the marked window it shows over it too
// rather than leaving a hole of the desktop there until it paints again (or 1.5 s pass).
TEST_P(DesktopCaptureWithoutManager, AWindowPaintedAtOnceAfterItsMapShowsOverAMarkedOne) {
    constexpr Region kQuick{kMarked.x - 112, kMarked.y + 32, 192, 128};
    // Beside the marked window, and over it.
    constexpr Region kBeside{0, 0, 64, kQuick.height};
    constexpr Region kOver{kMarked.x - kQuick.x, 0, kQuick.width - uint32_t(kMarked.x - kQuick.x), kQuick.height};
    auto windows = show({TestWindow{.x = kMarked.x, .y = kMarked.y, .width = kMarked.width, .height = kMarked.height,
                                    .seed = kMarkedSeed, .override_redirect = true, .marked = true},
                         TestWindow{.x = kQuick.x, .y = kQuick.y, .width = kQuick.width, .height = kQuick.height,
                                    .seed = 6, .override_redirect = true, .toggles = 6, .toggle_ms = 300,
                                    .late_paint_ms = 1}});
    ASSERT_TRUE(windows);
    auto moving = testing_desktop::MovingWindow::open("moving beside", 0, 240, 320, 240);  // a frame every tick
    ASSERT_TRUE(moving) << moving.error();
    const auto frames = testing_x11::record_frames(kArea, true, kQuick, [&] {
        std::this_thread::sleep_for(300ms);
        auto toggled = windows->toggle_and_wait(30s);
        EXPECT_TRUE(toggled) << toggled.error();
        std::this_thread::sleep_for(300ms);
    });
    ASSERT_GT(frames.size(), 10u);
    int shown = 0, holes = 0;
    std::string wrong;
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& frame = frames[i];
        const testing_x11::Picture picture{frame.width, frame.height,
                                           [&frame](uint32_t x, uint32_t y) { return frame.at(x, y); }};
        if (!testing_x11::pattern_mismatch(picture, kBeside, 0, 0, 6, 40).empty()) continue;
        ++shown;
        const auto over = testing_x11::pattern_mismatch(picture, kOver, 0, 0, 6, 40);
        if (over.empty()) continue;
        if (++holes <= 3) wrong += "frame " + std::to_string(i) + ": " + over + "\n";
    }
    // The window shows half of the time; a frame read right as it was painted may miss its part
    // over the marked window (none or one per run here; with the paint missed, 10 to 31).
    EXPECT_GT(shown, 10) << "of " << frames.size() << " frames";
    EXPECT_LE(holes, 3) << wrong << holes << " of " << shown << " frames that show the window";
}

// Another program's window recorded alone while a marked window covers part of it, hidden and
// mapped again by its program, which paints it only 150 ms after each map (as a toolkit's first
// frame comes): until then the server has filled it with the screen's pixels, the marked window's
// among them. No frame of the window's recording shows those; the parts not yet painted stay
// black, as the window's frames while it was unmapped.
class WindowCaptureBeneath : public DesktopCapture {
protected:
    void SetUp() override {
        DesktopCapture::SetUp();
        if (HasFatalFailure()) return;
        auto grabber = platform::capture::FrameGrabber::open(platform::capture::Grabs::Stream);
        ASSERT_TRUE(grabber) << grabber.error();
        window_grabber_.emplace(std::move(*grabber));
    }
    std::optional<platform::capture::FrameGrabber> window_grabber_;
};

TEST_P(WindowCaptureBeneath, AWindowMappedAgainUnderAMarkedOneNeverCarriesIt) {
    constexpr Region kRecorded{kMarked.x - 64, kMarked.y + 32, 192, 128};
    auto recorded = testing_x11::PatternWindows::show(
        {TestWindow{.x = kRecorded.x, .y = kRecorded.y, .width = kRecorded.width, .height = kRecorded.height,
                    .seed = 6, .override_redirect = true, .toggles = 8, .toggle_ms = 250, .late_paint_ms = 150}},
        testing_x11::kPointerAside, testing_x11::MadeBy::OtherProcess);
    ASSERT_TRUE(recorded) << recorded.error();
    // Above it, made by this process, which records: its mark counts.
    auto marked = show({TestWindow{.x = kMarked.x, .y = kMarked.y, .width = kMarked.width, .height = kMarked.height,
                                   .seed = kMarkedSeed, .override_redirect = true, .marked = true}});
    ASSERT_TRUE(marked);
    const platform::capture::WindowShot shot{.window_id = recorded->ids().front(),
                                             .output = {kRecorded.width, kRecorded.height}};
    std::atomic<bool> done = false;
    std::thread toggling([&] {
        auto toggled = recorded->toggle_and_wait(30s);
        EXPECT_TRUE(toggled) << toggled.error();
        done = true;
    });
    int frames = 0, leaked = 0, painted = 0;
    std::string wrong;
    while (!done) {
        (void)grabber_->wait_for_change(std::chrono::steady_clock::now() + 30ms, -1);
        auto frame = grabber_->grab_changes(shot);
        if (!frame && frame.error().kind == platform::capture::GrabFailure::WindowNotMapped) continue;
        ASSERT_TRUE(frame) << frame.error().message;
        if (!*frame) continue;
        ++frames;
        // The cells of the marked window's pattern where it covers the recorded window.
        const auto picture = testing_x11::picture_of(**frame);
        int cells = 0;
        for (uint32_t y = testing_x11::kCell / 2; y < kRecorded.height; y += testing_x11::kCell) {
            for (uint32_t x = testing_x11::kCell / 2; x < kRecorded.width; x += testing_x11::kCell) {
                const int32_t mx = kRecorded.x + int32_t(x) - kMarked.x, my = kRecorded.y + int32_t(y) - kMarked.y;
                if (mx < 0 || my < 0) continue;
                const uint32_t want = testing_x11::pattern_color(kMarkedSeed, uint32_t(mx), uint32_t(my));
                cells += picture.rgb(x, y) == want;
            }
        }
        if (cells >= 2 && ++leaked <= 3) wrong += "frame " + std::to_string(frames) + ": " + std::to_string(cells) + " cells\n";
        painted += testing_x11::pattern_mismatch(picture, {0, 0, kRecorded.width, kRecorded.height}, 0, 0, 6).empty();
    }
    toggling.join();
    EXPECT_GE(painted, 4) << "of " << frames << " frames show the window as its program painted it";
    EXPECT_EQ(leaked, 0) << wrong << leaked << " of " << frames << " frames show the marked window";
}

// Another program's window beside the marked one, grown under it and shrunk again by a second
// client (as a user drags its edge), its program painting the new part only 150 ms later: until
// then the server has filled that part with the screen's pixels, the marked window's among them.
// Neither a capture of the area nor one of the window alone shows those.
TEST_P(WindowCaptureBeneath, AWindowGrownUnderAMarkedOneNeverCarriesIt) {
    constexpr Region kSmall{kMarked.x - 192, kMarked.y + 32, 128, 128};
    constexpr uint32_t kGrownWidth = 320;  // its last 128 pixels under the marked window
    auto grower = testing_x11::PatternWindows::show(
        {TestWindow{.x = kSmall.x, .y = kSmall.y, .width = kSmall.width, .height = kSmall.height, .seed = 6,
                    .override_redirect = true, .late_paint_ms = 150}},
        testing_x11::kPointerAside, testing_x11::MadeBy::OtherProcess);
    ASSERT_TRUE(grower) << grower.error();
    auto marked = show({TestWindow{.x = kMarked.x, .y = kMarked.y, .width = kMarked.width, .height = kMarked.height,
                                   .seed = kMarkedSeed, .override_redirect = true, .marked = true}});
    ASSERT_TRUE(marked);
    Display* other = XOpenDisplay(nullptr);  // the second client
    ASSERT_NE(other, nullptr);
    const ::Window window = grower->ids().front();
    const platform::capture::AreaShot area{.area = kArea, .output = {kArea.width, kArea.height}, .cursor = false};
    // The part of the grown window beside the marked one, painted by its program.
    const Region beside{kSmall.x + int32_t(kSmall.width), kSmall.y, uint32_t(kMarked.x - kSmall.x) - kSmall.width,
                        kSmall.height};
    // Recording already, as the window grows.
    auto first = grabber_->grab_changes(area);
    ASSERT_TRUE(first) << first.error().message;
    auto first_alone = window_grabber_->grab_changes(
        platform::capture::WindowShot{.window_id = uint32_t(window), .output = {kGrownWidth, kSmall.height}});
    ASSERT_TRUE(first_alone) << first_alone.error().message;
    int frames = 0, leaked = 0, window_frames = 0, window_leaked = 0;
    std::string wrong;
    for (int round = 0; round < 6; ++round) {
        XResizeWindow(other, window, kGrownWidth, kSmall.height);
        XSync(other, False);
        bool painted = false;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!painted && std::chrono::steady_clock::now() < deadline) {
            (void)grabber_->wait_for_change(std::chrono::steady_clock::now() + 30ms, -1);
            auto frame = grabber_->grab_changes(area);
            ASSERT_TRUE(frame) << frame.error().message;
            if (!*frame) continue;
            ++frames;
            const auto picture = testing_x11::picture_of(**frame);
            if (const int cells = marked_cells(shot_of(picture, kMarked)); cells >= 2 && ++leaked <= 3)
                wrong += "area frame " + std::to_string(frames) + ": " + std::to_string(cells) + " cells\n";
            painted = testing_x11::pattern_mismatch(picture, beside, kSmall.x, kSmall.y, 6).empty();
            // The window alone, by a grabber of its own, as a window recording's.
            auto alone = window_grabber_->grab_changes(platform::capture::WindowShot{
                .window_id = uint32_t(window), .output = {kGrownWidth, kSmall.height}});
            if (!alone || !*alone) continue;
            ++window_frames;
            const auto w = testing_x11::picture_of(**alone);
            int cells = 0;
            for (uint32_t y = testing_x11::kCell / 2; y < kSmall.height && w.width == kGrownWidth; y += testing_x11::kCell)
                for (uint32_t x = uint32_t(kMarked.x - kSmall.x) + testing_x11::kCell / 2; x < kGrownWidth; x += testing_x11::kCell)
                    cells += w.rgb(x, y) == testing_x11::pattern_color(kMarkedSeed, x + uint32_t(kSmall.x - kMarked.x),
                                                                       y + uint32_t(kSmall.y - kMarked.y));
            if (cells >= 2 && ++window_leaked <= 3)
                wrong += "window frame " + std::to_string(window_frames) + ": " + std::to_string(cells) + " cells\n";
        }
        EXPECT_TRUE(painted) << "round " << round << ": the grown window never showed painted";
        XResizeWindow(other, window, kSmall.width, kSmall.height);
        XSync(other, False);
    }
    XCloseDisplay(other);
    EXPECT_EQ(leaked, 0) << wrong << leaked << " of " << frames << " area frames show the marked window";
    EXPECT_EQ(window_leaked, 0) << wrong << window_leaked << " of " << window_frames
                                << " window frames show the marked window";
}

// Another program acting around a marked window on the desktops users run: none, and window
// managers that frame their windows (openbox, fluxbox, xfwm4, which composites by itself) and
// map, reparent and move them inside their frames. A window whose program paints it only a while
// after its map holds the screen's old pixels (the marked window's among them) until then, and a
// marked window the manager takes out of its frame leaves its frame behind for a moment. Every
// frame of the recording is scanned for the marked window's picture.
enum class Scene {
    LatePainters,  // managed windows painted 30, 150 and 400 ms after each map, over and beside it
    LatePopups,    // popup menus painted 5 to 60 ms after each map, around it
    MarkedHidden,  // the marked window itself managed, hidden and shown again and again
};
const char* name_of(Scene scene) {
    switch (scene) {
    case Scene::LatePainters: return "LatePainters";
    case Scene::LatePopups: return "LatePopups";
    case Scene::MarkedHidden: return "MarkedHidden";
    }
    return "?";
}
struct ManagedCase {
    const char* name;
    std::optional<testing_desktop::WindowManager> manager;  // none: a plain server
};
const ManagedCase kManagedDesktops[] = {
    {"Plain", std::nullopt},
    {"Openbox", testing_desktop::WindowManager::Openbox},
    {"Fluxbox", testing_desktop::WindowManager::Fluxbox},
    {"Xfwm4", testing_desktop::WindowManager::Xfwm4},
};

class OtherProgramAround : public testing_x11::CaptureTest,
                           public ::testing::WithParamInterface<std::tuple<ManagedCase, Scene>> {
protected:
    void SetUp() override {
        testing_x11::CaptureTest::SetUp();
        if (HasFatalFailure()) return;
        if (const auto manager = std::get<0>(GetParam()).manager) {
            auto desktop = testing_desktop::UserDesktop::start(*manager);
            ASSERT_TRUE(desktop) << desktop.error();
            desktop_ = std::move(*desktop);
        } else {  // the same wallpaper, no window manager
            auto desktop = testing_desktop::CompositedDesktop::start({kPlaid, {}, false});
            ASSERT_TRUE(desktop) << desktop.error();
            plain_ = std::move(*desktop);
        }
    }
    void TearDown() override {
        if (video::macos::is_recording()) (void)video::macos::stop();
    }
    // Where the window shows now, root coordinates (inside its manager's frame, if any).
    static Region where(uint32_t window, uint32_t width, uint32_t height) {
        Display* d = XOpenDisplay(nullptr);
        int x = 0, y = 0;
        ::Window child = 0;
        if (d != nullptr) {
            XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
            XCloseDisplay(d);
        }
        return {x, y, width, height};
    }
    std::unique_ptr<testing_desktop::UserDesktop> desktop_;
    std::unique_ptr<testing_desktop::CompositedDesktop> plain_;
};

TEST_P(OtherProgramAround, NoFrameEverShowsTheMarkedWindow) {
    const Scene scene = std::get<1>(GetParam());
    const bool managed_marked = scene == Scene::MarkedHidden;
    TestWindow marked_window{.x = kMarked.x, .y = kMarked.y, .width = kMarked.width, .height = kMarked.height,
                             .seed = kMarkedSeed, .override_redirect = !managed_marked, .placed = true,
                             .marked = true};
    if (managed_marked) {
        marked_window.toggles = 40;  // a frame outlives its window now and then: hidden often
        marked_window.toggle_ms = 80;
    }
    auto marked = show({marked_window});
    ASSERT_TRUE(marked);
    // The other program's windows.
    std::vector<TestWindow> others;
    auto late = [](int32_t x, int32_t y, uint32_t size, uint32_t seed, uint32_t paint_ms, bool popup) {
        return TestWindow{.x = x, .y = y, .width = size, .height = size, .seed = seed, .override_redirect = popup,
                          .placed = true, .toggles = popup ? 12u : 6u, .toggle_ms = popup ? 90u : 300u,
                          .late_paint_ms = paint_ms};
    };
    if (scene == Scene::LatePainters) {
        // A moving picture elsewhere keeps the grabber reading all the while, as a playing video
        // does: it lists the windows at any moment of a manager's framing.
        others = {late(kMarked.x - 96, kMarked.y + 64, 160, 6, 30, false),
                  late(kMarked.x + 96, kMarked.y - 32, 128, 5, 400, false),
                  late(kMarked.x + 48, kMarked.y + 144, 96, 7, 150, false),
                  TestWindow{.x = 16, .y = 300, .width = 96, .height = 96, .seed = 9, .override_redirect = true,
                             .moving_ms = 30}};
    } else if (scene == Scene::LatePopups) {
        others = {late(kMarked.x - 48, kMarked.y + 16, 96, 6, 5, true),
                  late(kMarked.x + 112, kMarked.y + 80, 96, 5, 25, true),
                  late(kMarked.x + 32, kMarked.y + 144, 96, 7, 60, true)};
    } else {
        others = {TestWindow{.x = kMarked.x - 128, .y = kMarked.y + 32, .width = 160, .height = 160, .seed = 6,
                             .placed = true}};
    }
    auto other = testing_x11::PatternWindows::show(others, testing_x11::kPointerAside,
                                                   testing_x11::MadeBy::OtherProcess);
    ASSERT_TRUE(other) << other.error();
    // Under a manager the marked window sits inside its frame: its picture is looked for there.
    const Region at = where(marked->ids().front(), kMarked.width, kMarked.height);
    ASSERT_GE(at.x, 0);
    ASSERT_GE(at.y, 0);
    const auto frames = testing_x11::record_frames(kArea, true, at, [&] {
        std::this_thread::sleep_for(300ms);
        auto toggled = managed_marked ? marked->toggle_and_wait(60s) : other->toggle_and_wait(60s);
        EXPECT_TRUE(toggled) << toggled.error();
        std::this_thread::sleep_for(300ms);
    });
    ASSERT_GT(frames.size(), 10u);
    // The other program's patterns match a few of its cells where they show: the first frame,
    // before anything moved, counts those.
    const int matching = marked_cells(shot_of(frames.front()), 10);
    int count = 0;
    std::string wrong;
    for (size_t i = 0; i < frames.size(); ++i) {
        const int cells = marked_cells(shot_of(frames[i]), 10);
        // A frame that shows the marked window shows 20 cells of it and more.
        if (cells < matching + 12) continue;
        if (++count <= 3) wrong += "frame " + std::to_string(i) + ": " + std::to_string(cells) + " cells\n";
    }
    EXPECT_EQ(count, 0) << wrong << count << " of " << frames.size() << " frames show the marked window";
}

INSTANTIATE_TEST_SUITE_P(Desktops, OtherProgramAround,
                         ::testing::Combine(::testing::ValuesIn(kManagedDesktops),
                                            ::testing::Values(Scene::LatePainters, Scene::LatePopups,
                                                              Scene::MarkedHidden)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + name_of(std::get<1>(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(Desktops, WindowCaptureBeneath,
                         ::testing::Values(kDesktops[7], kDesktops[6], kDesktops[0], kDesktops[3]),
                         [](const auto& info) { return std::string(info.param.name); });

const Desktop kFewDesktops[] = {kDesktops[7], kDesktops[0], kDesktops[1], kDesktops[3]};
INSTANTIATE_TEST_SUITE_P(Desktops, DesktopCapture, ::testing::ValuesIn(kFewDesktops),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Desktops, DesktopCaptureWithoutManager, ::testing::Values(kDesktops[7], kDesktops[6]),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Desktops, ComposedDesktop, ::testing::Combine(::testing::ValuesIn(kDesktops), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "CaptureStream" : "RecorderTool");
                         });

}  // namespace
