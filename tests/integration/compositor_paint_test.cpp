// What a compositing manager paints beneath the windows, as the frame grabber reads it: nothing
// runs on a bare server; a wallpaper set by feh is published and painted; over a root painted by
// xsetroot, which publishes nothing, the manager paints a colour of its own, not the root's.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/capture/frame_grabber.h"
#include "support/composited_desktop.h"
#include "support/headless_display.h"
#include "platform/x11/connection.h"

// After gtest: Xlib's macros (None, Bool) clash with gtest's names.
#include "platform/capture/x11_compositor_paint.h"

namespace {

using platform::capture::CompositorPaint;

struct Case {
    const char* name;
    testing_desktop::DesktopKind kind;
    bool running;
    bool wallpaper;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Compositors : public ::testing::TestWithParam<Case> {};

TEST_P(Compositors, TheManagerAndWhatItPaintsBeneathTheWindowsAreFollowed) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    auto grabber = platform::capture::FrameGrabber::open();  // the windows' pixels kept off screen
    ASSERT_TRUE(grabber) << grabber.error();
    auto desktop = testing_desktop::CompositedDesktop::start(GetParam().kind);
    ASSERT_TRUE(desktop) << desktop.error();
    auto connection = platform::x11::Connection::open();
    ASSERT_TRUE(connection) << connection.error();
    const auto atoms = platform::x11::Atoms::intern(connection->display());
    if (GetParam().running && !GetParam().wallpaper) {
        // The manager owns its selection before its first paint, which may come later on a busy
        // machine: until then the screen still shows the root's colour.
        const auto root_colour_shows = [&] {
            ::Display* d = connection->display();
            XImage* image = XGetImage(d, DefaultRootWindow(d), 8, 8, 1, 1, AllPlanes, ZPixmap);
            if (image == nullptr) return true;
            const unsigned long pixel = XGetPixel(image, 0, 0);
            XDestroyImage(image);
            return (pixel & 0xffffff) == 0xc03060;
        };
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             root_colour_shows() && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    CompositorPaint paint(*connection, atoms);
    EXPECT_EQ(paint.look(), GetParam().running);
    EXPECT_EQ(paint.running(), GetParam().running);
    EXPECT_EQ(paint.wallpaper().has_value(), GetParam().wallpaper);
    if (!GetParam().running || GetParam().wallpaper) return;
    // xsetroot's #c03060 is the root's; the manager shows its own colour instead.
    const XRenderColor fill = paint.fill([](int, int) { return false; });
    EXPECT_FALSE(fill.red >> 8 == 0xc0 && fill.green >> 8 == 0x30 && fill.blue >> 8 == 0x60);
    // Read once per manager: a point covered now changes nothing.
    const XRenderColor again = paint.fill([](int, int) { return true; });
    EXPECT_EQ(again.red, fill.red);
    EXPECT_EQ(again.green, fill.green);
    EXPECT_EQ(again.blue, fill.blue);
}

// A manager owns its selection a while before its first paint; until then the screen shows the
// root's colour. A stand-in manager here takes the selection over a root painted #c03060, and only
// later paints the screen #2040a0 (a window over all of it): the fill read before that paint gives
// way to the manager's own colour.
TEST(CompositorFill, AManagerThatPaintsAfterItTookTheScreenIsReadForItsOwnColour) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    auto desktop = testing_desktop::CompositedDesktop::start({{"-solid", "#c03060"}, {}, false});
    ASSERT_TRUE(desktop) << desktop.error();
    auto manager = platform::x11::Connection::open();
    ASSERT_TRUE(manager) << manager.error();
    ::Display* m = manager->display();
    const ::Window root = DefaultRootWindow(m);
    const int width = DisplayWidth(m, DefaultScreen(m)), height = DisplayHeight(m, DefaultScreen(m));
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x2040a0;
    const ::Window paint_window = XCreateWindow(m, root, 0, 0, unsigned(width), unsigned(height), 0, CopyFromParent,
                                                InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                                &attributes);
    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(m));
    XSetSelectionOwner(m, XInternAtom(m, selection.c_str(), False), paint_window, CurrentTime);
    XSync(m, False);

    auto connection = platform::x11::Connection::open();
    ASSERT_TRUE(connection) << connection.error();
    const auto atoms = platform::x11::Atoms::intern(connection->display());
    CompositorPaint paint(*connection, atoms);
    ASSERT_TRUE(paint.look());
    const auto rgb = [](const XRenderColor& c) { return (c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8); };
    const auto free = [](int, int) { return false; };
    EXPECT_EQ(rgb(paint.fill(free)), 0xc03060) << "before its first paint the screen shows the root";

    XMapRaised(m, paint_window);
    XSync(m, False);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rgb(paint.fill(free)) != 0x2040a0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rgb(paint.fill(free)), 0x2040a0) << "the manager's own colour, once it painted";
    XDestroyWindow(m, paint_window);
    XSync(m, False);
}

const std::vector<std::string> kSolid = {"-solid", "#c03060"};
const std::vector<std::string> kPicom = {"picom", "--backend", "xrender", "-c"};
INSTANTIATE_TEST_SUITE_P(Desktops, Compositors,
                         ::testing::Values(Case{"Bare", {kSolid, {}, false}, false, false},
                                           Case{"PicomOverSolid", {kSolid, kPicom, false}, true, false},
                                           Case{"PicomOverFehTile", {{}, kPicom, false}, true, true},
                                           Case{"XcompmgrOverSolid", {kSolid, {"xcompmgr", "-c"}, false}, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
