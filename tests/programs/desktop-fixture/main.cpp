// A desktop worth recording for proofshot's end-to-end runs on a bare X display: a textured
// root window (so no screenshot of it is one flat colour) and one titled application window
// whose content moves (so a short recording of it is a real movie, not a few bytes of a still
// picture). The window is centred on the screen, where the validator's region lies.
//
//   desktop-fixture [--title TITLE] [--size WIDTHxHEIGHT]
//
// Prints "ready WINDOW_ID" once the window is mapped and painted, animates it at 20 frames a
// second, and ends on SIGTERM or SIGINT, giving the root its default background back.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

volatile sig_atomic_t stopping = 0;
void on_stop(int) { stopping = 1; }

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr, "desktop-fixture: %s\n", why.c_str());
    std::exit(2);
}

struct Options {
    std::string title = "Proofshot Fixture";
    unsigned width = 960, height = 600;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) usage("missing value after " + option);
        const std::string value = argv[++i];
        if (option == "--title") {
            options.title = value;
        } else if (option == "--size") {
            if (std::sscanf(value.c_str(), "%ux%u", &options.width, &options.height) != 2 || options.width == 0 ||
                options.height == 0)
                usage("bad size " + value);
        } else {
            usage("unknown option " + option);
        }
    }
    return options;
}

unsigned long rgb(unsigned r, unsigned g, unsigned b) { return (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF); }

void set_property(Display* d, Window w, const char* name, Atom type, int format, const void* data, int count) {
    XChangeProperty(d, w, XInternAtom(d, name, False), type, format, PropModeReplace,
                    static_cast<const unsigned char*>(data), count);
}

// A 64 x 64 tile of coloured checks, tiled over the root and published as the wallpaper.
Pixmap texture_root(Display* d) {
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    const Pixmap tile = XCreatePixmap(d, root, 64, 64, unsigned(DefaultDepth(d, screen)));
    GC gc = XCreateGC(d, tile, 0, nullptr);
    for (int y = 0; y < 64; y += 16) {
        for (int x = 0; x < 64; x += 16) {
            XSetForeground(d, gc, rgb(40 + x * 3, 60 + y * 2, 120 + (x ^ y)));
            XFillRectangle(d, tile, gc, x, y, 16, 16);
        }
    }
    XFreeGC(d, gc);
    XSetWindowBackgroundPixmap(d, root, tile);
    XClearWindow(d, root);
    const long id = long(tile);
    set_property(d, root, "_XROOTPMAP_ID", XA_PIXMAP, 32, &id, 1);
    return tile;
}

void restore_root(Display* d, Pixmap tile) {
    const Window root = DefaultRootWindow(d);
    XDeleteProperty(d, root, XInternAtom(d, "_XROOTPMAP_ID", False));
    XSetWindowBackgroundPixmap(d, root, None);  // the server's default background
    XClearWindow(d, root);
    XFreePixmap(d, tile);
}

Window create_window(Display* d, const Options& o) {
    const int screen = DefaultScreen(d);
    const int x = (DisplayWidth(d, screen) - int(o.width)) / 2;
    const int y = (DisplayHeight(d, screen) - int(o.height)) / 2;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = rgb(20, 20, 30);
    const Window w = XCreateWindow(d, RootWindow(d, screen), x, y, o.width, o.height, 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWBackPixel, &attributes);
    set_property(d, w, "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False), 8, o.title.data(),
                 int(o.title.size()));
    set_property(d, w, "WM_NAME", XA_STRING, 8, o.title.data(), int(o.title.size()));
    const char klass[] = "desktop-fixture\0DesktopFixture";
    set_property(d, w, "WM_CLASS", XA_STRING, 8, klass, int(sizeof klass));
    const long pid = long(getpid());
    set_property(d, w, "_NET_WM_PID", XA_CARDINAL, 32, &pid, 1);
    XSelectInput(d, w, ExposureMask | StructureNotifyMask);
    XMapWindow(d, w);
    return w;
}

// One frame: a slowly shifting gradient of bands with a bright bar sweeping across it.
void paint(Display* d, Window w, GC gc, const Options& o, unsigned frame) {
    constexpr unsigned kBands = 24;
    for (unsigned i = 0; i < kBands; ++i) {
        const unsigned shade = (i * 10 + frame * 3) % 200;
        XSetForeground(d, gc, rgb(shade, 255 - shade, (shade * 7) % 256));
        const unsigned top = o.height * i / kBands, bottom = o.height * (i + 1) / kBands;
        XFillRectangle(d, w, gc, 0, int(top), o.width, bottom - top);
    }
    const int bar = int((frame * 13) % o.width);
    XSetForeground(d, gc, rgb(255, 255, 255));
    XFillRectangle(d, w, gc, bar, 0, 40, o.height);
    XSetForeground(d, gc, rgb(0, 0, 0));
    XFillRectangle(d, w, gc, 0, int((frame * 7) % o.height), o.width, 24);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) usage("cannot open the display");
    signal(SIGTERM, on_stop);
    signal(SIGINT, on_stop);

    const Pixmap tile = texture_root(d);
    const Window w = create_window(d, options);
    GC gc = XCreateGC(d, w, 0, nullptr);
    for (XEvent event; !stopping;) {  // until mapped
        XNextEvent(d, &event);
        if (event.type == MapNotify) break;
    }
    unsigned frame = 0;
    paint(d, w, gc, options, frame);
    XSync(d, False);
    std::printf("ready %lu\n", w);
    std::fflush(stdout);

    using clock = std::chrono::steady_clock;
    constexpr auto kFrame = std::chrono::milliseconds(50);
    auto next = clock::now() + kFrame;
    pollfd connection{.fd = ConnectionNumber(d), .events = POLLIN, .revents = 0};
    while (!stopping) {
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - clock::now());
        if (left.count() > 0) {
            poll(&connection, 1, int(left.count()));
            continue;
        }
        paint(d, w, gc, options, ++frame);
        XFlush(d);
        next += kFrame;
        if (next < clock::now()) next = clock::now() + kFrame;
    }
    XFreeGC(d, gc);
    XDestroyWindow(d, w);
    restore_root(d, tile);
    XCloseDisplay(d);
    return 0;
}
