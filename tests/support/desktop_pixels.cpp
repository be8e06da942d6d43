/*
 * Paints a checked wallpaper on the root, starts picom and waits until it owns the compositing
 * selection, and reads single pixels, sampled areas and the size of the screen from the X server.
 * Every connection is opened under the lock that connecting() returns. paint_wallpaper,
 * Compositor::start and screen_size open and close a connection per call, while screen_rgb and
 * screen_samples each keep one connection for the process's life behind their own mutex, so
 * repeated reads skip the cost of connecting. close_to compares colours channel by channel.
 */
#include "support/desktop_pixels.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "support/x11_window_facts.h"

// Xlib's Status macro would replace base::Status.
using WallpaperDone = base::Status;

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testing_x11 {

using namespace std::chrono_literals;

namespace {

Display* open_display() {
    std::lock_guard connect(connecting());
    return XOpenDisplay(nullptr);
}

}  // namespace

WallpaperDone paint_wallpaper(const CheckedWallpaper& wallpaper) {
    Display* d = open_display();
    if (!d) return base::fail("paint wallpaper: no display");
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    const int width = DisplayWidth(d, screen), height = DisplayHeight(d, screen);
    const Pixmap pixmap = XCreatePixmap(d, root, width, height, DefaultDepth(d, screen));
    GC gc = XCreateGC(d, pixmap, 0, nullptr);
    // Cells are drawn whole even past the right and bottom edges and the server clips them to the
    // pixmap: with a width of 1366 and 16-pixel cells, the last column starts at 1360 and shows 6
    // pixels.
    for (int y = 0; y < height; y += wallpaper.cell)
        for (int x = 0; x < width; x += wallpaper.cell) {
            XSetForeground(d, gc, wallpaper.at(x, y));  // the session's 24-bit TrueColor screen
            XFillRectangle(d, pixmap, gc, x, y, wallpaper.cell, wallpaper.cell);
        }
    XFreeGC(d, gc);
    // Clearing the root after setting its background makes the server show the new picture at
    // once.
    XSetWindowBackgroundPixmap(d, root, pixmap);
    XClearWindow(d, root);
    // The pixmap id is written under both names as one 32-bit item, the form a compositing manager
    // reads to paint the wallpaper itself.
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
        XChangeProperty(d, root, XInternAtom(d, name, False), XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pixmap), 1);
    // The pixmap outlives this connection, as a wallpaper setter's does.
    XSetCloseDownMode(d, RetainPermanent);
    XCloseDisplay(d);
    return {};
}

base::Result<std::unique_ptr<Compositor>> Compositor::start() {
    auto child = base::Child::spawn({.program = "picom", .args = {"--backend", "xrender", "--no-fading-openclose"}},
                                    {.out = base::StdioMode::Null, .err = base::StdioMode::Null});
    if (!child) return base::fail("start picom: ", child.error());
    std::unique_ptr<Compositor> compositor(new Compositor(std::move(*child)));
    Display* d = open_display();
    if (!d) return base::fail("compositor: no display");
    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    const Atom owner_atom = XInternAtom(d, selection.c_str(), False);
    bool owned = false;
    // 400 polls 50 ms apart make the 20 s the error names.
    for (int i = 0; i < 400 && !owned; ++i) {
        owned = XGetSelectionOwner(d, owner_atom) != None;
        if (!owned) std::this_thread::sleep_for(50ms);
    }
    XCloseDisplay(d);
    if (!owned) return base::fail("picom did not take the compositing selection within 20 s");
    return compositor;
}

uint32_t screen_rgb(int x, int y) {
    static std::mutex mutex;
    static Display* d = nullptr;
    std::lock_guard lock(mutex);
    // When the connection fails, d stays null, so the next call tries to connect again.
    if (!d) d = open_display();
    if (!d) return 0;
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    // Only the low 24 bits are kept, which are 0xRRGGBB on the session's 24-bit TrueColor screen.
    const uint32_t rgb = uint32_t(XGetPixel(image, 0, 0)) & 0xffffff;
    XDestroyImage(image);
    return rgb;
}

std::vector<uint32_t> screen_samples(int x, int y, int width, int height, int step) {
    static std::mutex mutex;
    static Display* d = nullptr;
    std::lock_guard lock(mutex);
    if (!d) d = open_display();
    if (!d) return {};
    // Only what lies on the screen: an area past its edge fails the whole read.
    const int right = std::min(x + width, DisplayWidth(d, DefaultScreen(d)));
    const int bottom = std::min(y + height, DisplayHeight(d, DefaultScreen(d)));
    // Clipping example: x = -10 and width = 50 on a 1920-wide screen give right = 40, then x = 0
    // and width = 40.
    x = std::max(x, 0), y = std::max(y, 0), width = right - x, height = bottom - y;
    // A step of zero or below would never advance the loops below.
    if (width <= 0 || height <= 0 || step <= 0) return {};
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<uint32_t> samples;
    // The reserve counts rounded-up columns and rows: a width of 40 with a step of 16 samples
    // columns 0, 16 and 32, so 3.
    samples.reserve(size_t((width + step - 1) / step) * size_t((height + step - 1) / step));
    for (int row = 0; row < height; row += step)
        for (int column = 0; column < width; column += step)
            samples.push_back(uint32_t(XGetPixel(image, column, row)) & 0xffffff);
    XDestroyImage(image);
    return samples;
}

ScreenSize screen_size() {
    Display* d = open_display();
    if (!d) return {};
    const ScreenSize size{DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
    XCloseDisplay(d);
    return size;
}

// Shifts 0, 8 and 16 pick blue, green and red: 0x2f6f8f against 0x326c8f with tolerance 3 differs
// by 3 in red and 3 in green, so the two colours count as close.
bool close_to(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) return false;
    return true;
}

}  // namespace testing_x11
