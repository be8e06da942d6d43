/*
 * Reads and acts on top-level X windows by title. Each call uses a fresh connection from
 * open_display() and closes it before returning. top_levels() turns the root's children into
 * client/frame pairs, looking through a window manager's frames, and facts_of() gathers the
 * geometry, map state and EWMH, Motif and shape properties of one client. A process-wide error
 * handler, installed once, ignores errors only on the connections listed in g_ours.
 */
#include "support/x11_window_facts.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <chrono>
#include <thread>

namespace testing_x11 {
namespace {

// Empty when the window has no WM_NAME or the read fails, so an unnamed window never matches a
// non-empty title.
std::string title_of(Display* display, Window window) {
    char* name = nullptr;
    if (!XFetchName(display, window, &name) || !name) return {};
    std::string title = name;
    XFree(name);
    return title;
}

// A window may vanish between listing it and reading it (the program under test closes its
// own): an error on one of these connections is expected and ignored, where Xlib's default
// handler would end the test. Errors on every other connection go to the handler that was there.
std::mutex g_mutex;
// Guarded by g_mutex, which the handler also takes.
std::set<Display*> g_ours;
XErrorHandler g_previous = nullptr;

int ignore_ours(Display* display, XErrorEvent* error) {
    {
        std::lock_guard lock(g_mutex);
        if (g_ours.contains(display)) return 0;
    }
    // With no previous handler, errors on other connections are dropped as well.
    return g_previous ? g_previous(display, error) : 0;
}

Display* open_display() {
    static std::once_flag installed;
    // Installed once per process. Keyboard::focus_window later swaps in a handler of its own for a
    // while and then puts this one back.
    std::call_once(installed, [] { g_previous = XSetErrorHandler(ignore_ours); });
    Display* display = nullptr;
    {
        std::lock_guard connect(connecting());
        display = XOpenDisplay(nullptr);
    }
    if (display) {
        std::lock_guard lock(g_mutex);
        g_ours.insert(display);
    }
    return display;
}

void close_display(Display* display) {
    XCloseDisplay(display);
    // The display is removed only after the close, so errors that Xlib reports while closing are
    // still ignored.
    std::lock_guard lock(g_mutex);
    g_ours.erase(display);
}


// Reads up to `most` 32-bit items of a property, each stored by Xlib as an unsigned long. A
// missing property, another type or another format gives an empty vector; a longer property is cut
// at `most` items.
std::vector<unsigned long> longs_of(Display* display, Window window, const char* name, Atom type, long most = 64) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, most, False, type, &actual, &format,
                           &count, &after, &data) == Success && data && format == 32) {
        auto* values = reinterpret_cast<unsigned long*>(data);
        out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
}

}  // namespace

std::vector<TopLevel> top_levels(Display* display) {
    std::vector<TopLevel> found;
    const Window root = DefaultRootWindow(display);
    const Atom wm_state = XInternAtom(display, "WM_STATE", False);
    // The client inside a frame: the first descendant that carries WM_STATE (or a name).
    const std::function<Window(Window, int)> client_in = [&](Window window, int depth) -> Window {
        Window r = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (depth > 3 || !XQueryTree(display, window, &r, &parent, &children, &count)) return 0;
        Window client = 0;
        for (unsigned i = 0; i < count && !client; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            // A length of 0 reads no data but still reports the type, so type != None means the
            // property exists.
            if (XGetWindowProperty(display, children[i], wm_state, 0, 0, False, AnyPropertyType, &type, &format, &n,
                                   &after, &data) == Success && type != None)
                client = children[i];
            if (data) XFree(data);
            if (!client) client = client_in(children[i], depth + 1);
        }
        if (children) XFree(children);
        return client;
    };
    Window r = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // XQueryTree lists the children from bottom to top in stacking order, so the result keeps that
    // order.
    if (!XQueryTree(display, root, &r, &parent, &children, &count)) return found;
    // A window manager's frame may carry a name of its own (icewm's do): the client inside it
    // counts first, and a named window without one is a window of its own (unmanaged, or on a
    // display without a window manager).
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        const bool named = XFetchName(display, children[i], &name) && name;
        if (name) XFree(name);
        // A frame with a client gives {client, frame}. A named window without a client stands for
        // itself in both fields, and an unnamed one is skipped.
        if (Window client = client_in(children[i], 0)) {
            found.push_back({client, children[i]});
        } else if (named) {
            found.push_back({children[i], children[i]});
        }
    }
    if (children) XFree(children);
    return found;
}

std::mutex& connecting() {
    static std::mutex mutex;
    return mutex;
}

namespace {

WindowFacts facts_of(Display* display, Window window) {
    WindowFacts facts;
    // Set before reading, so the facts count as found even if a read below fails.
    facts.found = true;
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    // Where the window shows on the screen, also inside a window manager's frame.
    Window child = 0;
    // Translating the origin to root coordinates gives the on-screen place, even inside a frame.
    // If that fails, the position relative to the parent is kept.
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &facts.x, &facts.y, &child)) {
        facts.x = attributes.x;
        facts.y = attributes.y;
    }
    facts.width = attributes.width;
    facts.height = attributes.height;
    facts.depth = attributes.depth;
    facts.mapped = attributes.map_state == IsViewable;
    if (auto opacity = longs_of(display, window, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL); !opacity.empty())
        facts.opacity = double(opacity[0] & 0xffffffffUL) / 0xffffffffUL;
    for (auto atom : longs_of(display, window, "_NET_WM_STATE", XA_ATOM)) {
        char* text = XGetAtomName(display, Atom(atom));
        facts.net_wm_state.emplace_back(text);
        XFree(text);
    }
    std::ranges::sort(facts.net_wm_state);
    for (auto atom : longs_of(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM)) {
        char* text = XGetAtomName(display, Atom(atom));
        facts.window_type.emplace_back(text);
        XFree(text);
    }
    // Xlib hands 32-bit items over as longs, which some clients fill sign-extended.
    for (auto value : longs_of(display, window, "_NET_WM_ICON", XA_CARDINAL, 1L << 16)) facts.icon.push_back(value & 0xffffffffUL);
    // Only the presence of the property matters: any value sets not_shared.
    facts.not_shared = !longs_of(display, window, "_MIVOR_SHARING_NONE", XA_CARDINAL).empty();
    auto motif = longs_of(display, window, "_MOTIF_WM_HINTS", AnyPropertyType);
    // In Motif hints, item 0 holds the flags and item 2 the decorations. Bit 2 of the flags says
    // the decorations item is in use.
    if (motif.size() >= 3 && (motif[0] & 2)) facts.motif_decorations = long(motif[2]);
    int ordering = 0;
    // Only the number of input-shape rectangles is kept; the rectangles themselves are freed at
    // once.
    XRectangle* rectangles = XShapeGetRectangles(display, window, ShapeInput, &facts.input_rectangles, &ordering);
    if (rectangles) XFree(rectangles);
    return facts;
}

}  // namespace

std::vector<WindowFacts> read_windows(const std::string& title) {
    std::vector<WindowFacts> found;
    Display* display = open_display();
    if (!display) return found;
    for (const TopLevel& top : top_levels(display))
        if (title_of(display, top.client) == title) found.push_back(facts_of(display, top.client));
    close_display(display);
    return found;
}

WindowFacts read_window(const std::string& title) {
    auto found = read_windows(title);
    // Gives the first match in stacking order, which is the bottom-most one.
    return found.empty() ? WindowFacts{} : found.front();
}

int count_windows(const std::string& title) { return int(read_windows(title).size()); }

namespace {

// Runs `act` on the top-level window titled `title`, when there is one.
void with_window(const std::string& title, const std::function<void(Display*, Window)>& act) {
    Display* display = open_display();
    if (!display) return;
    for (const TopLevel& top : top_levels(display))
        if (title_of(display, top.client) == title) {
            act(display, top.client);
            break;
        }
    // XSync makes sure the request reaches the server, and any error arrives while this connection
    // is still in g_ours.
    XSync(display, False);
    close_display(display);
}

}  // namespace

void request_close(const std::string& title) {
    with_window(title, [](Display* display, Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        // A WM_PROTOCOLS message with WM_DELETE_WINDOW asks the window to close itself, as a close
        // button would; nothing is destroyed here.
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
    });
}

void minimize_window(const std::string& title) {
    with_window(title, [](Display* display, Window window) { XIconifyWindow(display, window, DefaultScreen(display)); });
}

void focus_window(const std::string& title) {
    with_window(title, [](Display* display, Window window) { XSetInputFocus(display, window, RevertToParent, CurrentTime); });
}

bool answers_ping(const std::string& title, std::chrono::milliseconds limit) {
    bool answered = false;
    with_window(title, [&](Display* display, Window window) {
        const Window root = DefaultRootWindow(display);
        const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
        // The pong goes to the root, to clients watching its children's structure.
        XSelectInput(display, root, SubstructureNotifyMask);
        // A counter shared by all calls, so each ping has a new timestamp (1001 for the first) and
        // an earlier pong cannot match it.
        static long stamp = 1000;
        const long sent = ++stamp;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(ping);
        event.xclient.data.l[1] = sent;
        event.xclient.data.l[2] = long(window);
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
        const auto end = std::chrono::steady_clock::now() + limit;
        // Drains every queued event and then sleeps 5 ms, until the matching pong arrives or
        // `limit` has passed. Other events are dropped.
        while (!answered && std::chrono::steady_clock::now() < end) {
            while (!answered && XPending(display) > 0) {
                XEvent got;
                XNextEvent(display, &got);
                answered = got.type == ClientMessage && got.xclient.message_type == protocols &&
                           got.xclient.data.l[0] == long(ping) && got.xclient.data.l[1] == sent;
            }
            if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        XSelectInput(display, root, NoEventMask);
    });
    return answered;
}

// Opens connections until the server refuses one, holding every connection it grants, all under
// connecting().
IdleClients::IdleClients() {
    std::lock_guard connect(connecting());
    for (;;) {
        Display* display = XOpenDisplay(nullptr);
        if (!display) break;
        displays_.push_back(display);
    }
}

IdleClients::~IdleClients() { release(displays_.size()); }

// Closes the most recently opened connections first. Asking for more than are held closes all of
// them.
void IdleClients::release(std::size_t count) {
    for (; count > 0 && !displays_.empty(); --count) {
        XCloseDisplay(displays_.back());
        displays_.pop_back();
    }
}

WindowFacts wait_for_window(const std::string& title, const std::function<bool(const WindowFacts&)>& ready) {
    WindowFacts facts;
    // Up to 200 reads 25 ms apart, about 5 s plus the time spent reading. The last facts read are
    // returned even when `ready` never held.
    for (int i = 0; i < 200; ++i) {
        facts = read_window(title);
        if (facts.found && ready(facts)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return facts;
}

void warp_pointer(int x, int y) {
    Display* display = open_display();
    if (!display) return;
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    XSync(display, False);
    close_display(display);
}

std::vector<std::string> stacking_order() {
    std::vector<std::string> titles;
    Display* display = open_display();
    if (!display) return titles;
    // Lists the titles of viewable, named top levels from bottom to top, in the order top_levels
    // gives them.
    for (const TopLevel& top : top_levels(display)) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, top.client, &attributes) || attributes.map_state != IsViewable) continue;
        if (auto title = title_of(display, top.client); !title.empty()) titles.push_back(std::move(title));
    }
    close_display(display);
    return titles;
}

std::string focused_title() {
    Display* display = open_display();
    if (!display) return {};
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    std::string title;
    // The focus may sit on a child of the top-level window (GTK's focus window).
    for (Window window = focus; window > PointerRoot && title.empty();) {
        title = title_of(display, window);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        // A parent equal to the root means this window was the top level, so nothing above it is
        // read.
        if (parent == root) break;
        window = parent;
    }
    close_display(display);
    return title;
}

}  // namespace testing_x11
