#include "support/composited_desktop.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

// After the project's headers: Xlib's Status macro would break base::Status.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace testing_desktop {

using namespace std::chrono_literals;

namespace {

bool compositor_runs() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    const bool owned = XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)) != None;
    XCloseDisplay(d);
    return owned;
}

bool window_manager_runs() {
    auto out = base::run({.program = "xprop", .args = {"-root", "_NET_SUPPORTING_WM_CHECK"}, .timeout = 5s});
    return out && out->success() && out->stdout_bytes.find("window id #") != std::string::npos;
}

// Waits (20 s at most) until `ready` while `child` runs.
base::Status wait_for(base::Child& child, const std::string& what, bool (*ready)()) {
    for (int i = 0; i < 400; ++i) {
        if (ready()) return {};
        if (auto exited = child.try_wait(); !exited || *exited) return base::fail(what, " exited at start");
        std::this_thread::sleep_for(50ms);
    }
    return base::fail(what, " did not take the screen within 20 s");
}

uint32_t screen_pixel(Display* d, int x, int y) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    const uint32_t rgb = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return rgb;
}

// A compositing manager owns its selection a while before it paints its first picture (seconds,
// on a busy machine), and that picture may differ from the screen before it (picom and xcompmgr
// paint a root whose colour nobody published grey). A small half-transparent window is mapped in
// a corner: the server alone shows its pixels as they are, a manager that redirected the windows
// but painted nothing yet leaves the old screen; only a painting manager shows something else
// there (what lies below, with the window blended over it once it has faded in).
void wait_for_first_paint() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    XVisualInfo argb{};
    if (!XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &argb)) {
        XCloseDisplay(d);
        return;  // nothing to blend with: nothing to wait for
    }
    constexpr uint32_t kRaw = 0x600000;  // red at 0x60 alpha, premultiplied: what the server shows
    const int x = DisplayWidth(d, DefaultScreen(d)) - 8, y = DisplayHeight(d, DefaultScreen(d)) - 8;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x60000000u | kRaw;
    attributes.border_pixel = 0;
    attributes.colormap = XCreateColormap(d, DefaultRootWindow(d), argb.visual, AllocNone);
    const Window marker =
        XCreateWindow(d, DefaultRootWindow(d), x, y, 8, 8, 0, 32, InputOutput, argb.visual,
                      CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWColormap, &attributes);
    const uint32_t old = screen_pixel(d, x + 4, y + 4);
    XMapRaised(d, marker);
    XSync(d, False);
    bool blended = false;
    for (const auto end = std::chrono::steady_clock::now() + 20s; !blended && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(20ms)) {
        const uint32_t rgb = screen_pixel(d, x + 4, y + 4);
        blended = rgb != kRaw && rgb != old;
    }
    XDestroyWindow(d, marker);
    XFreeColormap(d, attributes.colormap);
    XSync(d, False);
    // Its fade out (picom -f) ends before the desktop is handed over.
    for (uint32_t last = ~0u, now = 0, reads = 0; blended && reads < 100 && (now = screen_pixel(d, x + 4, y + 4)) != last;
         ++reads, std::this_thread::sleep_for(100ms))
        last = now;
    XCloseDisplay(d);
    // Not seen (xcompmgr once, beside a frame grabber opened before it): the desktop is handed
    // over as before this wait, and the tests that need the manager's picture wait for it too.
    if (!blended) std::fprintf(stderr, "the compositing manager's first picture was not seen within 20 s\n");
}

}  // namespace

base::Result<std::unique_ptr<CompositedDesktop>> CompositedDesktop::start(const DesktopKind& kind) {
    std::unique_ptr<CompositedDesktop> desktop(new CompositedDesktop);
    if (auto painted = desktop->paint_root(kind); !painted) return std::unexpected(painted.error());
    if (kind.openbox) {
        auto openbox = base::Child::spawn({.program = "openbox", .args = {"--sm-disable"}},
                                          {.out = base::StdioMode::Null, .err = base::StdioMode::Null});
        if (!openbox) return base::fail("start openbox: ", openbox.error());
        desktop->window_manager_.emplace(std::move(*openbox));
        if (auto up = wait_for(*desktop->window_manager_, "openbox", window_manager_runs); !up)
            return std::unexpected(up.error());
    }
    if (!kind.compositor.empty()) {
        auto compositor = base::Child::spawn(
            {.program = kind.compositor.front(), .args = {kind.compositor.begin() + 1, kind.compositor.end()}},
            {.out = base::StdioMode::Null, .err = base::StdioMode::Null});
        if (!compositor) return base::fail("start ", kind.compositor.front(), ": ", compositor.error());
        desktop->compositor_.emplace(std::move(*compositor));
        if (auto up = wait_for(*desktop->compositor_, kind.compositor.front(), compositor_runs); !up)
            return std::unexpected(up.error());
        // Some managers paint only what changes after they start (xcompmgr): have every part of
        // the screen exposed once, so all of it shows what the manager paints.
        auto refreshed = base::run({.program = "xrefresh", .timeout = 10s});
        if (!refreshed || !refreshed->success()) return base::fail("xrefresh could not expose the screen");
        wait_for_first_paint();
    }
    return desktop;
}

base::Status CompositedDesktop::paint_root(const DesktopKind& kind) {
    if (!kind.xsetroot.empty()) {
        auto painted = base::run({.program = "xsetroot", .args = kind.xsetroot, .timeout = 10s});
        if (!painted || !painted->success()) return base::fail("xsetroot could not paint the root");
        return {};
    }
    // A smooth picture in a tile that does not divide the screen, as photos are.
    const std::string picture = std::string(std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "/tmp") +
                                "/wallpaper-" + std::to_string(::getpid()) + ".png";
    auto made = base::run({.program = "convert",
                           .args = {"-size", "213x157", "gradient:#204060-#e0c080", "-swirl", "120", picture},
                           .timeout = 20s});
    if (!made || !made->success()) return base::fail("convert could not make a wallpaper");
    auto set = base::run({.program = "feh", .args = {"--no-fehbg", "--bg-tile", picture}, .timeout = 20s});
    std::filesystem::remove(picture);
    if (!set || !set->success()) return base::fail("feh could not set the wallpaper");
    return {};
}

}  // namespace testing_desktop
