// Shows top-level windows painted with the test pattern (support/pattern_windows.h) on $DISPLAY,
// with the properties the arguments ask for, prints "ready ID..." (the application windows' ids)
// once all are mapped and painted, repaints them on Expose, and ends on SIGTERM or SIGINT.
//
//   pattern-windows [--wallpaper RRGGBB] [--root-pattern SEED] [--root-gradient] [--pointer X Y]
//                   --window X Y W H SEED [--title T] [--wm-name BYTES] [--net-wm-name BYTES]
//                            [--class INSTANCE CLASS] [--no-pid] [--type dock|desktop|...]
//                            [--override-redirect] [--unmapped] [--framed] [--argb] [--marked]
//                            [--toggle COUNT PERIOD_MS]   (on each SIGUSR1; "toggled" when done)
//                            [--late MS]   (background None, painted MS after each map)
//                   [--window ...]
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/shareable_content.h"
#include "support/pattern_windows.h"

// After the project's headers: Xlib's Status macro would break base::Status.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace {

using testing_x11::kTitleBarColor;
using testing_x11::kTitleBarHeight;
using testing_x11::TestWindow;

volatile sig_atomic_t stopping = 0;
void on_stop(int) { stopping = 1; }
volatile sig_atomic_t toggles_asked = 0;  // SIGUSR1s so far: each starts the toggles anew
void on_toggle(int) { toggles_asked = toggles_asked + 1; }

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr, "pattern-windows: %s\n", why.c_str());
    std::exit(2);
}

struct Shown {
    TestWindow wanted;
    Window frame = 0;   // the root's child
    Window client = 0;  // the application window (the frame itself unless framed)
    GC gc = nullptr;
    GC frame_gc = nullptr;
    bool argb = false;
    // A late painter's next paint, after its map; none once painted.
    std::optional<std::chrono::steady_clock::time_point> paint_at;
};

struct Args {
    std::optional<uint32_t> wallpaper;
    std::optional<uint32_t> root_pattern;
    bool root_gradient = false;
    std::optional<std::pair<int, int>> pointer;
    std::vector<TestWindow> windows;
};

Args parse(int argc, char** argv) {
    Args args;
    std::vector<std::string> a(argv + 1, argv + argc);
    size_t i = 0;
    auto next = [&]() -> const std::string& {
        if (i >= a.size()) usage("missing value after " + a[i - 1]);
        return a[i++];
    };
    auto number = [&]() { return std::stoll(next()); };
    auto current = [&]() -> TestWindow& {
        if (args.windows.empty()) usage("window option before --window");
        return args.windows.back();
    };
    while (i < a.size()) {
        const std::string option = a[i++];
        if (option == "--wallpaper") args.wallpaper = uint32_t(std::stoul(next(), nullptr, 16));
        else if (option == "--root-pattern") args.root_pattern = uint32_t(number());
        else if (option == "--root-gradient") args.root_gradient = true;
        else if (option == "--pointer") {
            const int x = int(number());
            args.pointer = {x, int(number())};
        } else if (option == "--window") {
            TestWindow w;
            w.x = int32_t(number());
            w.y = int32_t(number());
            w.width = uint32_t(number());
            w.height = uint32_t(number());
            w.seed = uint32_t(number());
            args.windows.push_back(w);
        } else if (option == "--title") current().title = next();
        else if (option == "--wm-name") current().wm_name = next();
        else if (option == "--net-wm-name") current().net_wm_name = next();
        else if (option == "--class") {
            current().instance = next();
            current().klass = next();
        } else if (option == "--no-pid") current().pid = false;
        else if (option == "--type") current().type = next();
        else if (option == "--override-redirect") current().override_redirect = true;
        else if (option == "--unmapped") current().mapped = false;
        else if (option == "--framed") current().framed = true;
        else if (option == "--argb") current().argb = true;
        else if (option == "--marked") current().marked = true;
        else if (option == "--late") current().late_paint_ms = uint32_t(number());
        else if (option == "--toggle") {
            current().toggles = uint32_t(number());
            current().toggle_ms = uint32_t(number());
        }
        else usage("unknown option " + option);
    }
    return args;
}

void set_text(Display* d, Window w, const char* property, const char* type,
              const std::string& bytes) {
    XChangeProperty(d, w, XInternAtom(d, property, False), XInternAtom(d, type, False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()),
                    int(bytes.size()));
}

void set_longs(Display* d, Window w, const char* property, Atom type, std::vector<long> values) {
    XChangeProperty(d, w, XInternAtom(d, property, False), type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
}

unsigned long pixel(uint32_t rgb, bool argb) { return rgb | (argb ? 0xFF000000ul : 0); }

void paint(Display* d, const Shown& s) {
    const TestWindow& w = s.wanted;
    for (uint32_t y = 0; y < w.height; y += testing_x11::kCell) {
        for (uint32_t x = 0; x < w.width; x += testing_x11::kCell) {
            XSetForeground(d, s.gc, pixel(testing_x11::pattern_color(w.seed, x, y), s.argb));
            XFillRectangle(d, s.client, s.gc, int(x), int(y), testing_x11::kCell,
                           testing_x11::kCell);
        }
    }
    if (s.frame != s.client) {
        XSetForeground(d, s.frame_gc, pixel(kTitleBarColor, s.argb));
        XFillRectangle(d, s.frame, s.frame_gc, 0, 0, w.width, kTitleBarHeight);
    }
}

Shown create(Display* d, const TestWindow& w) {
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    Shown s{.wanted = w, .argb = w.argb};
    XSetWindowAttributes attributes{};
    unsigned long mask = CWOverrideRedirect | CWBackPixel | CWBorderPixel;
    attributes.override_redirect = w.override_redirect;
    attributes.background_pixel = pixel(0, w.argb);
    attributes.border_pixel = 0;
    if (w.late_paint_ms > 0) {
        mask = (mask & ~CWBackPixel) | CWBackPixmap;
        attributes.background_pixmap = None;  // nothing painted by the server on map
    }
    Visual* visual = DefaultVisual(d, screen);
    int depth = DefaultDepth(d, screen);
    if (w.argb) {
        XVisualInfo info{};
        if (!XMatchVisualInfo(d, screen, 32, TrueColor, &info)) usage("no 32-bit visual");
        visual = info.visual;
        depth = 32;
        attributes.colormap = XCreateColormap(d, root, visual, AllocNone);
        mask |= CWColormap;
    }
    const uint32_t frame_height = w.height + (w.framed ? kTitleBarHeight : 0);
    s.frame = XCreateWindow(d, root, w.x, w.y, w.width, frame_height, 0, depth, InputOutput,
                            visual, mask, &attributes);
    s.client = s.frame;
    if (w.framed) {
        attributes.override_redirect = False;
        s.client = XCreateWindow(d, s.frame, 0, int(kTitleBarHeight), w.width, w.height, 0, depth,
                                 InputOutput, visual, mask, &attributes);
        set_longs(d, s.client, "WM_STATE", XInternAtom(d, "WM_STATE", False), {1, 0});
        XMapWindow(d, s.client);
    }
    s.gc = XCreateGC(d, s.client, 0, nullptr);
    s.frame_gc = XCreateGC(d, s.frame, 0, nullptr);
    if (w.title) set_text(d, s.client, "_NET_WM_NAME", "UTF8_STRING", *w.title);
    if (w.net_wm_name) set_text(d, s.client, "_NET_WM_NAME", "UTF8_STRING", *w.net_wm_name);
    if (w.wm_name) set_text(d, s.client, "WM_NAME", "STRING", *w.wm_name);
    if (w.instance) {
        std::string both = *w.instance + '\0' + w.klass.value_or("") + '\0';
        set_text(d, s.client, "WM_CLASS", "STRING", both);
    }
    if (w.pid) set_longs(d, s.client, "_NET_WM_PID", XA_CARDINAL, {long(getpid())});
    if (w.type)
        set_longs(d, s.client, "_NET_WM_WINDOW_TYPE", XA_ATOM,
                  {long(XInternAtom(d, ("_NET_WM_WINDOW_TYPE_" + [&] {
                                            std::string upper = *w.type;
                                            for (char& c : upper) c = char(std::toupper(c));
                                            return upper;
                                        }())
                                           .c_str(),
                                       False))});
    XSelectInput(d, s.client, ExposureMask | (w.late_paint_ms > 0 ? StructureNotifyMask : 0));
    if (s.frame != s.client) XSelectInput(d, s.frame, ExposureMask);
    if (w.mapped) XMapWindow(d, s.frame);
    return s;
}

// A screen-sized pixmap of the root's depth, painted by `color` cell by cell.
Pixmap screen_pixmap(Display* d, uint32_t (*color)(uint32_t value, uint32_t x, uint32_t y),
                     uint32_t value) {
    const int screen = DefaultScreen(d);
    const auto width = uint32_t(DisplayWidth(d, screen));
    const auto height = uint32_t(DisplayHeight(d, screen));
    const Pixmap pixmap = XCreatePixmap(d, RootWindow(d, screen), width, height,
                                        unsigned(DefaultDepth(d, screen)));
    GC gc = XCreateGC(d, pixmap, 0, nullptr);
    for (uint32_t y = 0; y < height; y += testing_x11::kCell) {
        for (uint32_t x = 0; x < width; x += testing_x11::kCell) {
            XSetForeground(d, gc, color(value, x, y));
            XFillRectangle(d, pixmap, gc, int(x), int(y), testing_x11::kCell, testing_x11::kCell);
        }
    }
    XFreeGC(d, gc);
    return pixmap;
}

// The root's own background: what the server paints where no window is.
void set_root_background(Display* d, Pixmap pixmap) {
    const Window root = DefaultRootWindow(d);
    XSetWindowBackgroundPixmap(d, root, pixmap);
    XClearWindow(d, root);
}

// A solid wallpaper the way wallpaper setters do it: the root's background, and the same pixmap
// published for compositing managers.
Pixmap set_wallpaper(Display* d, uint32_t rgb) {
    const Pixmap pixmap =
        screen_pixmap(d, [](uint32_t value, uint32_t, uint32_t) { return value; }, rgb);
    set_root_background(d, pixmap);
    set_longs(d, DefaultRootWindow(d), "_XROOTPMAP_ID", XA_PIXMAP, {long(pixmap)});
    return pixmap;
}

// Shows and hides a window the way the program shows its overlays: mapped where nobody sees it,
// then moved into place; hidden by unmapping.
struct Toggling {
    Shown* shown = nullptr;
    uint32_t left = 0;  // changes still to make (two per show and hide)
    bool visible = true;
    std::chrono::steady_clock::time_point next;
};

void toggle(Display* d, Toggling& t) {
    const TestWindow& w = t.shown->wanted;
    if (t.visible) {
        XUnmapWindow(d, t.shown->frame);
    } else if (w.late_paint_ms > 0) {
        XMapWindow(d, t.shown->frame);  // in place: the server fills it with the screen there
    } else {
        XMoveWindow(d, t.shown->frame, -20000, -20000);
        XMapWindow(d, t.shown->frame);
        XFlush(d);
        XMoveWindow(d, t.shown->frame, w.x, w.y);
    }
    XFlush(d);
    t.visible = !t.visible;
    --t.left;
    t.next += std::chrono::milliseconds(w.toggle_ms);
}

}  // namespace

int main(int argc, char** argv) {
    const Args args = parse(argc, argv);
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) usage("cannot open the display");
    // The stop signals are blocked except while waiting in ppoll, so they never interrupt an
    // Xlib call (which would take the interruption for a lost connection).
    struct sigaction stop {};
    stop.sa_handler = on_stop;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    struct sigaction start_toggling {};
    start_toggling.sa_handler = on_toggle;
    sigaction(SIGUSR1, &start_toggling, nullptr);
    sigset_t blocked;
    sigset_t waiting;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGUSR1);
    sigprocmask(SIG_BLOCK, &blocked, &waiting);
    sigdelset(&waiting, SIGTERM);
    sigdelset(&waiting, SIGINT);
    sigdelset(&waiting, SIGUSR1);
    const Window root = DefaultRootWindow(d);

    std::optional<Pixmap> wallpaper;
    if (args.wallpaper) wallpaper = set_wallpaper(d, *args.wallpaper);
    std::optional<Pixmap> root_pattern;
    if (args.root_pattern) root_pattern = screen_pixmap(d, testing_x11::pattern_color, *args.root_pattern);
    if (args.root_gradient) root_pattern = screen_pixmap(d, testing_x11::gradient_color, 0);
    if (root_pattern) set_root_background(d, *root_pattern);
    if (args.pointer)
        XWarpPointer(d, None, root, 0, 0, 0, 0, args.pointer->first, args.pointer->second);

    std::vector<Shown> shown;
    for (const auto& w : args.windows) shown.push_back(create(d, w));
    XSync(d, False);
    for (const auto& s : shown) paint(d, s);
    XSync(d, False);
    for (const auto& s : shown) {
        if (!s.wanted.marked) continue;
        if (auto ok = platform::capture::set_window_shared(uint32_t(s.client), false); !ok)
            usage(ok.error());
    }

    std::printf("ready");
    for (const auto& s : shown) std::printf(" %lu", s.client);
    std::printf("\n");
    std::fflush(stdout);

    std::vector<Toggling> toggling;
    for (auto& s : shown)
        if (s.wanted.toggles > 0) toggling.push_back({.shown = &s, .visible = s.wanted.mapped});
    sig_atomic_t toggles_started = 0;
    bool toggling_now = false;

    pollfd connection{.fd = ConnectionNumber(d), .events = POLLIN};
    while (!stopping) {
        const auto now = std::chrono::steady_clock::now();
        if (toggles_started != toggles_asked) {
            toggles_started = toggles_asked;
            for (auto& t : toggling) {
                t.left = 2 * t.shown->wanted.toggles;
                t.next = now;
            }
            toggling_now = true;
        }
        for (auto& t : toggling)
            if (t.left > 0 && now >= t.next) toggle(d, t);
        if (toggling_now && std::all_of(toggling.begin(), toggling.end(),
                                        [](const Toggling& t) { return t.left == 0; })) {
            std::printf("toggled\n");
            std::fflush(stdout);
            toggling_now = false;
        }
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == MapNotify) {
                for (auto& s : shown)
                    if (s.client == event.xmap.window && s.wanted.late_paint_ms > 0)
                        s.paint_at = now + std::chrono::milliseconds(s.wanted.late_paint_ms);
                continue;
            }
            if (event.type != Expose || event.xexpose.count != 0) continue;
            for (const auto& s : shown) {
                const Window exposed = event.xexpose.window;
                if ((s.client == exposed || s.frame == exposed) && !s.paint_at) paint(d, s);
            }
        }
        for (auto& s : shown) {
            if (s.paint_at && std::chrono::steady_clock::now() >= *s.paint_at) {
                s.paint_at.reset();
                paint(d, s);
            }
        }
        XFlush(d);
        const bool painting_soon = std::any_of(shown.begin(), shown.end(), [](const Shown& s) { return bool(s.paint_at); });
        const timespec tick{0, toggling_now || painting_soon ? 2'000'000 : 100'000'000};
        ppoll(&connection, 1, &tick, &waiting);
    }
    if (wallpaper) XDeleteProperty(d, root, XInternAtom(d, "_XROOTPMAP_ID", False));
    if (wallpaper || root_pattern) set_root_background(d, None);  // the server's default again
    if (wallpaper) XFreePixmap(d, *wallpaper);
    if (root_pattern) XFreePixmap(d, *root_pattern);
    XCloseDisplay(d);
    return 0;
}
