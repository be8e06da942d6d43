/*
 * Draws known pictures on an X display for capture tests: windows filled with a seeded cell
 * pattern, optional title-bar frames, and root backgrounds or a wallpaper. show opens a
 * connection, sets up the desktop, creates and paints each TestWindow, and returns a
 * PatternPainter whose State holds the windows. The test then waits on descriptor() and calls
 * step() again and again; step runs due map and unmap toggles, answers Expose, MapNotify and
 * ConfigureNotify, and performs late or moving repaints, returning how long to wait. start_toggles
 * arms the toggles, take_toggled reports once when all are done, and the destructor restores the
 * root.
 */
#include "support/pattern_painter.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <utility>

#include "platform/capture/shareable_content.h"
#include "platform/x11/connection.h"

// After the project's headers: Xlib's Status macro would break base::Status.
#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace testing_x11 {

namespace {

// One created window and its drawing state; `wanted` changes in place as a moving picture's seed
// or a late painter's size changes.
struct Shown {
    TestWindow wanted;
    Window frame = 0;   // the root's child
    Window client = 0;  // the application window (the frame itself unless framed)
    // gc draws in the client and frame_gc in the frame, each created for its own window.
    GC gc = nullptr;
    GC frame_gc = nullptr;
    bool argb = false;
    // A late painter's next paint, after its map; none once painted.
    std::optional<std::chrono::steady_clock::time_point> paint_at;
    std::chrono::steady_clock::time_point next_move;  // a moving picture's next seed
};

// Shows and hides a window the way the program shows its overlays: mapped where nobody sees it,
// then moved into place; hidden by unmapping.
struct Toggling {
    size_t shown = 0;   // index into the shown windows
    uint32_t left = 0;  // changes still to make (two per show and hide)
    // Whether the frame is mapped now; starts as the window's `mapped`.
    bool visible = true;
    // When the next change is due.
    std::chrono::steady_clock::time_point next;
};

// Format 8: the string's bytes as given, with no terminating zero unless bytes holds one.
void set_text(Display* d, Window w, const char* property, const char* type, const std::string& bytes) {
    XChangeProperty(d, w, XInternAtom(d, property, False), XInternAtom(d, type, False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()),
                    int(bytes.size()));
}

// Format-32 values are passed to Xlib as longs.
void set_longs(Display* d, Window w, const char* property, Atom type, std::vector<long> values) {
    XChangeProperty(d, w, XInternAtom(d, property, False), type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
}

// A 32-bit visual reads the top byte as alpha, so ARGB windows get an opaque 0xFF there; other
// visuals use the RGB alone.
unsigned long pixel(uint32_t rgb, bool argb) { return rgb | (argb ? 0xFF000000ul : 0); }

// Fills the client in kCell squares coloured by pattern_color at each cell's corner, clipped at
// the window's right and bottom; a framed window also gets its title bar in the frame above the
// client.
void paint(Display* d, const Shown& s) {
    const TestWindow& w = s.wanted;
    for (uint32_t y = 0; y < w.height; y += kCell) {
        for (uint32_t x = 0; x < w.width; x += kCell) {
            XSetForeground(d, s.gc, pixel(pattern_color(w.seed, x, y), s.argb));
            XFillRectangle(d, s.client, s.gc, int(x), int(y), kCell, kCell);
        }
    }
    if (s.frame != s.client) {
        XSetForeground(d, s.frame_gc, pixel(kTitleBarColor, s.argb));
        XFillRectangle(d, s.frame, s.frame_gc, 0, 0, w.width, kTitleBarHeight);
    }
}

base::Result<Shown> create(Display* d, const TestWindow& w) {
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    Shown s{.wanted = w, .argb = w.argb};
    XSetWindowAttributes attributes{};
    unsigned long mask = CWOverrideRedirect | CWBackPixel | CWBorderPixel;
    attributes.override_redirect = w.override_redirect;
    attributes.background_pixel = pixel(0, w.argb);
    attributes.border_pixel = 0;
    // With no background the server leaves what was on screen there when the window maps, until
    // the late paint comes.
    if (w.late_paint_ms > 0) {
        mask = (mask & ~CWBackPixel) | CWBackPixmap;
        attributes.background_pixmap = None;  // nothing painted by the server on map
    }
    Visual* visual = DefaultVisual(d, screen);
    int depth = DefaultDepth(d, screen);
    // A 32-bit visual differs from the root's, so X requires the window to get its own colormap
    // and a border pixel, set above.
    if (w.argb) {
        XVisualInfo info{};
        if (!XMatchVisualInfo(d, screen, 32, TrueColor, &info)) return base::fail("no 32-bit visual");
        visual = info.visual;
        depth = 32;
        attributes.colormap = XCreateColormap(d, root, visual, AllocNone);
        mask |= CWColormap;
    }
    // Example: a framed 200×100 window makes a frame 100 + kTitleBarHeight tall, with the client
    // placed just below the title bar.
    const uint32_t frame_height = w.height + (w.framed ? kTitleBarHeight : 0);
    s.frame = XCreateWindow(d, root, w.x, w.y, w.width, frame_height, 0, depth, InputOutput,
                            visual, mask, &attributes);
    s.client = s.frame;
    if (w.framed) {
        // The client is a child of the frame, so only the frame takes override_redirect.
        attributes.override_redirect = False;
        s.client = XCreateWindow(d, s.frame, 0, int(kTitleBarHeight), w.width, w.height, 0, depth,
                                 InputOutput, visual, mask, &attributes);
        // WM_STATE in NormalState marks the child as the application window, as window managers do
        // for clients they frame.
        set_longs(d, s.client, "WM_STATE", XInternAtom(d, "WM_STATE", False), {1, 0});
        XMapWindow(d, s.client);
    }
    s.gc = XCreateGC(d, s.client, 0, nullptr);
    s.frame_gc = XCreateGC(d, s.frame, 0, nullptr);
    if (w.title) set_text(d, s.client, "_NET_WM_NAME", "UTF8_STRING", *w.title);
    // Set after title, so net_wm_name wins when both are given.
    if (w.net_wm_name) set_text(d, s.client, "_NET_WM_NAME", "UTF8_STRING", *w.net_wm_name);
    if (w.wm_name) set_text(d, s.client, "WM_NAME", "STRING", *w.wm_name);
    if (w.instance) {
        // WM_CLASS holds the instance then the class, each ended by a zero byte; no class gives an
        // empty one.
        std::string both = *w.instance + '\0' + w.klass.value_or("") + '\0';
        set_text(d, s.client, "WM_CLASS", "STRING", both);
    }
    if (w.pid) set_longs(d, s.client, "_NET_WM_PID", XA_CARDINAL, {long(getpid())});
    if (w.type) {
        std::string upper = *w.type;
        // Example: type "dock" becomes _NET_WM_WINDOW_TYPE_DOCK.
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        const std::string name = "_NET_WM_WINDOW_TYPE_" + upper;
        set_longs(d, s.client, "_NET_WM_WINDOW_TYPE", XA_ATOM, {long(XInternAtom(d, name.c_str(), False))});
    }
    if (w.placed) {
        XSizeHints hints{};
        // Position hints mark the given place as chosen, so a window manager may keep it.
        hints.flags = USPosition | PPosition;
        hints.x = w.x;
        hints.y = w.y;
        XSetWMNormalHints(d, s.client, &hints);
    }
    // Structure events let step see a late painter's MapNotify and ConfigureNotify.
    XSelectInput(d, s.client, ExposureMask | (w.late_paint_ms > 0 ? StructureNotifyMask : 0));
    if (s.frame != s.client) XSelectInput(d, s.frame, ExposureMask);
    // Mapping the frame also shows the client mapped above; an unmapped window stays hidden until
    // toggled.
    if (w.mapped) XMapWindow(d, s.frame);
    return s;
}

// A screen-sized pixmap of the root's depth, painted by `color` cell by cell.
Pixmap screen_pixmap(Display* d, uint32_t (*color)(uint32_t value, uint32_t x, uint32_t y), uint32_t value) {
    const int screen = DefaultScreen(d);
    const auto width = uint32_t(DisplayWidth(d, screen));
    const auto height = uint32_t(DisplayHeight(d, screen));
    // Of the root's depth, so it can serve as the root's background.
    const Pixmap pixmap = XCreatePixmap(d, RootWindow(d, screen), width, height,
                                        unsigned(DefaultDepth(d, screen)));
    GC gc = XCreateGC(d, pixmap, 0, nullptr);
    for (uint32_t y = 0; y < height; y += kCell) {
        for (uint32_t x = 0; x < width; x += kCell) {
            XSetForeground(d, gc, color(value, x, y));
            XFillRectangle(d, pixmap, gc, int(x), int(y), kCell, kCell);
        }
    }
    XFreeGC(d, gc);
    return pixmap;
}

// The root's own background: what the server paints where no window is.
void set_root_background(Display* d, Pixmap pixmap) {
    const Window root = DefaultRootWindow(d);
    XSetWindowBackgroundPixmap(d, root, pixmap);
    // Clearing repaints the root at once with the new background.
    XClearWindow(d, root);
}

// A solid wallpaper the way wallpaper setters do it: the root's background, and the same pixmap
// published for compositing managers.
Pixmap set_wallpaper(Display* d, uint32_t rgb) {
    const Pixmap pixmap = screen_pixmap(d, [](uint32_t value, uint32_t, uint32_t) { return value; }, rgb);
    set_root_background(d, pixmap);
    // Compositing managers draw the desktop themselves and read _XROOTPMAP_ID to find the
    // wallpaper.
    set_longs(d, DefaultRootWindow(d), "_XROOTPMAP_ID", XA_PIXMAP, {long(pixmap)});
    return pixmap;
}

}  // namespace

// The Display belongs to the connection and is valid while it lives.
struct PatternPainter::State {
    platform::x11::Connection connection;
    Display* d = nullptr;
    std::optional<Pixmap> wallpaper;
    std::optional<Pixmap> root_pattern;
    std::vector<Shown> shown;
    std::vector<Toggling> toggling;
    bool toggling_now = false;
    bool toggled = false;

    // Hiding just unmaps. Showing maps the frame far off screen, flushes so the server handles the
    // map first, then moves it into place; a late painter instead maps in place so its empty
    // background shows the screen beneath.
    void toggle(Toggling& t) {
        const Shown& s = shown[t.shown];
        const TestWindow& w = s.wanted;
        if (t.visible) {
            XUnmapWindow(d, s.frame);
        } else if (w.late_paint_ms > 0) {
            XMapWindow(d, s.frame);  // in place: the server fills it with the screen there
        } else {
            XMoveWindow(d, s.frame, -20000, -20000);
            XMapWindow(d, s.frame);
            XFlush(d);
            XMoveWindow(d, s.frame, w.x, w.y);
        }
        XFlush(d);
        t.visible = !t.visible;
        --t.left;
        // Added to the due time, not to now, so the cadence holds when step runs late.
        t.next += std::chrono::milliseconds(w.toggle_ms);
    }
};

PatternPainter::PatternPainter(std::unique_ptr<State> state) : state_(std::move(state)) {}

base::Result<std::unique_ptr<PatternPainter>> PatternPainter::show(const std::vector<TestWindow>& windows,
                                                                   const Desktop& desktop) {
    auto connection = platform::x11::Connection::open();
    if (!connection) return std::unexpected(connection.error());
    auto state = std::make_unique<State>(State{.connection = std::move(*connection)});
    Display* d = state->d = state->connection.display();
    const Window root = DefaultRootWindow(d);
    // The wallpaper goes first; a root pattern or gradient then replaces the root background it
    // set, and a gradient wins over a pattern when both are asked for.
    if (desktop.wallpaper) state->wallpaper = set_wallpaper(d, *desktop.wallpaper);
    if (desktop.root_pattern) state->root_pattern = screen_pixmap(d, pattern_color, *desktop.root_pattern);
    if (desktop.root_gradient) state->root_pattern = screen_pixmap(d, gradient_color, 0);
    if (state->root_pattern) set_root_background(d, *state->root_pattern);
    if (desktop.pointer) XWarpPointer(d, None, root, 0, 0, 0, 0, desktop.pointer->first, desktop.pointer->second);
    // Wrapped before the windows are made, so a failure below still runs the destructor and
    // restores the root.
    auto painter = std::unique_ptr<PatternPainter>(new PatternPainter(std::move(state)));
    State& s = *painter->state_;
    for (const auto& w : windows) {
        auto made = create(d, w);
        if (!made) return std::unexpected(made.error());
        s.shown.push_back(*made);
    }
    // Synced so each window exists before it is painted and before its id reaches
    // set_window_shared.
    XSync(d, False);
    for (const auto& shown : s.shown) paint(d, shown);
    XSync(d, False);
    for (const auto& shown : s.shown) {
        if (!shown.wanted.marked) continue;
        // Each marked window's client id goes to set_window_shared with false; a failure there
        // ends show.
        if (auto ok = platform::capture::set_window_shared(uint32_t(shown.client), false); !ok)
            return std::unexpected(ok.error());
    }
    // Only windows with toggles get an entry, each starting from whether it was mapped.
    for (size_t i = 0; i < s.shown.size(); ++i)
        if (s.shown[i].wanted.toggles > 0) s.toggling.push_back({.shown = i, .visible = s.shown[i].wanted.mapped});
    return painter;
}

PatternPainter::~PatternPainter() {
    if (!state_) return;
    Display* d = state_->d;
    // The property is removed before the pixmap it names is freed.
    if (state_->wallpaper) XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "_XROOTPMAP_ID", False));
    if (state_->wallpaper || state_->root_pattern) set_root_background(d, None);  // the server's default again
    if (state_->wallpaper) XFreePixmap(d, *state_->wallpaper);
    if (state_->root_pattern) XFreePixmap(d, *state_->root_pattern);
    // Synced so the server has acted on these requests before the connection is closed.
    XSync(d, False);
}

// Client ids, in the order the windows were given.
std::vector<uint32_t> PatternPainter::ids() const {
    std::vector<uint32_t> ids;
    for (const auto& s : state_->shown) ids.push_back(uint32_t(s.client));
    return ids;
}

// The connection's socket, for the test to wait on between steps.
int PatternPainter::descriptor() const { return ConnectionNumber(state_->d); }

void PatternPainter::start_toggles() {
    const auto now = std::chrono::steady_clock::now();
    for (auto& t : state_->toggling) {
        // Two changes per toggle: toggles 2 on a mapped window gives hide, show, hide, show. next
        // set to now makes the first change due on the next step.
        t.left = 2 * state_->shown[t.shown].wanted.toggles;
        t.next = now;
    }
    state_->toggling_now = true;
}

// True once after all toggles finish, then false until start_toggles runs and they finish again.
bool PatternPainter::take_toggled() { return std::exchange(state_->toggled, false); }

std::chrono::milliseconds PatternPainter::step() {
    State& s = *state_;
    Display* d = s.d;
    const auto now = std::chrono::steady_clock::now();
    // At most one change per window per call, so a window behind schedule catches up one step at a
    // time.
    for (auto& t : s.toggling)
        if (t.left > 0 && now >= t.next) s.toggle(t);
    // all_of over an empty list is true, so with no toggling windows the first step after
    // start_toggles already reports done.
    if (s.toggling_now &&
        std::all_of(s.toggling.begin(), s.toggling.end(), [](const Toggling& t) { return t.left == 0; })) {
        s.toggling_now = false;
        s.toggled = true;
    }
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        // A late painter's paint is scheduled late_paint_ms after its map.
        if (event.type == MapNotify) {
            for (auto& shown : s.shown)
                if (shown.client == event.xmap.window && shown.wanted.late_paint_ms > 0)
                    shown.paint_at = now + std::chrono::milliseconds(shown.wanted.late_paint_ms);
            continue;
        }
        if (event.type == ConfigureNotify) {
            for (auto& shown : s.shown) {
                // Only unframed late painters follow their size: growing from 100×80 to 120×80
                // schedules a repaint, while shrinking only records the new size.
                if (shown.client != event.xconfigure.window || shown.frame != shown.client ||
                    shown.wanted.late_paint_ms == 0)
                    continue;
                const auto width = uint32_t(event.xconfigure.width), height = uint32_t(event.xconfigure.height);
                const bool grew = width > shown.wanted.width || height > shown.wanted.height;
                shown.wanted.width = width;
                shown.wanted.height = height;
                // Its new part is painted late too, as a toolkit's next frame comes.
                if (grew) shown.paint_at = now + std::chrono::milliseconds(shown.wanted.late_paint_ms);
            }
            continue;
        }
        // Count 0 marks the last Expose of a series, so each series causes one repaint.
        if (event.type != Expose || event.xexpose.count != 0) continue;
        for (const auto& shown : s.shown) {
            const Window exposed = event.xexpose.window;
            // A window still waiting for its late paint stays unpainted.
            if ((shown.client == exposed || shown.frame == exposed) && !shown.paint_at) paint(d, shown);
        }
    }
    for (auto& shown : s.shown) {
        // Reads the clock again, since handling events may have taken a while.
        if (shown.paint_at && std::chrono::steady_clock::now() >= *shown.paint_at) {
            shown.paint_at.reset();
            paint(d, shown);
        }
        // A moving picture's seed advances every moving_ms, so successive frames differ.
        if (shown.wanted.moving_ms > 0 && now >= shown.next_move) {
            ++shown.wanted.seed;
            paint(d, shown);
            shown.next_move = now + std::chrono::milliseconds(shown.wanted.moving_ms);
        }
    }
    XFlush(d);
    const bool painting_soon = std::any_of(s.shown.begin(), s.shown.end(), [](const Shown& shown) {
        return bool(shown.paint_at) || shown.wanted.moving_ms > 0;
    });
    // 2 ms while toggles run or repaints are pending, otherwise 100 ms.
    return std::chrono::milliseconds(s.toggling_now || painting_soon ? 2 : 100);
}

}  // namespace testing_x11
