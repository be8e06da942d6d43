/*
 * Runs or finds an XEmbed system tray and gives tests one X connection, held in State, through
 * which every query and XTest input goes. start() launches trayer and attach() only waits; both
 * poll the screen-0 tray selection owner every 20 ms for at most 20 s, then hand the open display
 * to the object. The query methods walk the window tree from the root. embed_clients, popups and
 * grab swap in an error handler that ignores errors, and sync before restoring the previous one.
 */
#include "support/xembed_tray.h"

#include <functional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace testing_support {

// Owns what both factories set up; an early failure return destroys it, so a trayer already
// spawned is killed and the display closed with no further code.
struct XembedTray::State {
    Display* display = nullptr;
    std::optional<base::Child> trayer;

    // Kills trayer before closing the connection; each step is skipped when it was never set up.
    ~State() {
        if (trayer) trayer->kill_and_reap();
        if (display) XCloseDisplay(display);
    }
};

base::Result<std::unique_ptr<XembedTray>> XembedTray::start() {
    auto state = std::make_unique<State>();
    state->display = XOpenDisplay(nullptr);
    if (!state->display) return base::fail("open the X display");
    const Atom selection = XInternAtom(state->display, "_NET_SYSTEM_TRAY_S0", False);
    // An owner already present is refused, since the wait below would then end at once whatever
    // trayer does.
    if (XGetSelectionOwner(state->display, selection) != None) return base::fail("a system tray already runs");
    auto child = base::Child::spawn(
        {.program = "trayer",
         .args = {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "200", "--height", "32",
                  "--SetDockType", "false", "--SetPartialStrut", "false", "--transparent", "false"}},
        base::Stdio{});
    if (!child) return base::fail("start trayer: ", child.error());
    state->trayer = std::move(*child);
    // Each XGetSelectionOwner is a round trip with a reply, so the loop sees trayer's claim
    // without an explicit sync.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (XGetSelectionOwner(state->display, selection) == None) {
        if (std::chrono::steady_clock::now() > deadline) return base::fail("trayer took no tray selection");
        // A present true from try_wait is taken as trayer having exited, which ends the wait at
        // once instead of running out the 20 s.
        if (auto done = state->trayer->try_wait(); done && *done) return base::fail("trayer exited");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The constructor is private, so make_unique cannot reach it; the raw new is wrapped at once.
    return std::unique_ptr<XembedTray>(new XembedTray(std::move(state)));
}

// Same wait as start() but with no child to watch, so only the deadline ends it early; an owner
// already present returns at once.
base::Result<std::unique_ptr<XembedTray>> XembedTray::attach() {
    auto state = std::make_unique<State>();
    state->display = XOpenDisplay(nullptr);
    if (!state->display) return base::fail("open the X display");
    const Atom selection = XInternAtom(state->display, "_NET_SYSTEM_TRAY_S0", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (XGetSelectionOwner(state->display, selection) == None) {
        if (std::chrono::steady_clock::now() > deadline) return base::fail("no program took the tray selection");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::unique_ptr<XembedTray>(new XembedTray(std::move(state)));
}

XembedTray::XembedTray(std::unique_ptr<State> state) : state_(std::move(state)) {}
XembedTray::~XembedTray() = default;

unsigned long XembedTray::root() const { return DefaultRootWindow(state_->display); }

namespace {

// Depth-first, pre-order: a window whose WM_NAME equals name wins before its children are
// searched, and among siblings the first in the server's bottom-to-top child order wins. A window
// XQueryTree fails on yields nullopt for its subtree.
std::optional<Window> find_named(Display* display, Window window, const std::string& name) {
    char* window_name = nullptr;
    // Both the status and the pointer are checked, so a window with no name set is skipped without
    // a compare.
    if (XFetchName(display, window, &window_name) && window_name) {
        const bool match = name == window_name;
        XFree(window_name);
        if (match) return window;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    // The loop stops at the first hit, so later siblings are not visited.
    for (unsigned i = 0; i < count && !found; ++i) found = find_named(display, children[i], name);
    if (children) XFree(children);
    return found;
}

// Reads at most 16 atoms of the window's _NET_WM_WINDOW_TYPE and answers whether type_name is
// among them; an absent property or one not in 32-bit format answers false.
bool has_type(Display* display, Window window, const char* type_name) {
    const Atom property = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom wanted = XInternAtom(display, type_name, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 16, False, XA_ATOM, &type, &format, &count, &after,
                           &data) != Success ||
        !data)
        return false;
    bool found = false;
    // Xlib returns format-32 data as an array of C longs, which is why indexing it as Atom reads
    // each item.
    for (unsigned long i = 0; i < count && format == 32; ++i) found = found || reinterpret_cast<Atom*>(data)[i] == wanted;
    XFree(data);
    return found;
}

}  // namespace

// XSync first, so requests this connection queued earlier, such as XTest input, have reached the
// server before the tree is read.
std::optional<unsigned long> XembedTray::find_window(const std::string& name) {
    XSync(state_->display, False);
    return find_named(state_->display, root(), name);
}

// Answers 0 when XQueryTree fails; the children list it returns is freed unused.
unsigned long XembedTray::parent_of(unsigned long window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(state_->display, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return parent;
}

std::vector<unsigned long> XembedTray::embed_clients() {
    XSync(state_->display, False);
    // Windows of other programs may go while the tree is walked.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const Atom info = XInternAtom(state_->display, "_XEMBED_INFO", False);
    std::vector<unsigned long> found;
    // std::function lets the lambda call itself; it captures found and walk by reference, and both
    // live until the walk returns. A window is recorded before its descendants.
    std::function<void(Window)> walk = [&](Window window) {
        int count = 0;
        Atom* atoms = XListProperties(state_->display, window, &count);
        for (int i = 0; i < count; ++i)
            if (atoms[i] == info) found.push_back(window);
        if (atoms) XFree(atoms);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(state_->display, window, &root, &parent, &children, &n)) return;
        for (unsigned i = 0; i < n; ++i) walk(children[i]);
        if (children) XFree(children);
    };
    walk(this->root());
    // Errors arrive asynchronously, so the sync drains any still in flight to the silent handler
    // before the previous one is put back.
    XSync(state_->display, False);
    XSetErrorHandler(previous);
    return found;
}

// Reads two 32-bit items of _XEMBED_INFO, version then flags; bit 0 of flags is the XEmbed mapped
// flag.
bool XembedTray::wants_mapping(unsigned long window) {
    const Atom info = XInternAtom(state_->display, "_XEMBED_INFO", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(state_->display, window, info, 0, 2, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success ||
        !data) {
        return false;
    }
    // Anything but exactly two format-32 items answers false, as does a missing property; flags
    // 0x3 gives true, flags 0x2 gives false.
    const bool mapped = format == 32 && count == 2 && (reinterpret_cast<long*>(data)[1] & 1);
    XFree(data);
    return mapped;
}

// Halves the window's size (a 41 by 20 window gives local 20, 10) and translates that point to
// root coordinates, so the offsets of frames and tray parents are included.
XembedTray::Point XembedTray::centre_of(unsigned long window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(state_->display, window, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(state_->display, window, root(), attributes.width / 2, attributes.height / 2, &x, &y,
                          &child);
    return {x, y};
}

// The 0 is the screen number; the sync makes the server process the motion before this returns.
void XembedTray::move_pointer(Point to) {
    XTestFakeMotionEvent(state_->display, 0, to.x, to.y, CurrentTime);
    XSync(state_->display, False);
}

// Press then release, each synced, so the window under the pointer sees a whole click.
void XembedTray::click(unsigned button) {
    press_button(button, true);
    press_button(button, false);
}

void XembedTray::press_button(unsigned button, bool down) {
    XTestFakeButtonEvent(state_->display, button, down ? True : False, CurrentTime);
    XSync(state_->display, False);
}

void XembedTray::press_key(const char* keysym_name) {
    // Name to keysym to keycode under the server's current keymap, then a press followed by a
    // release.
    const KeyCode code = XKeysymToKeycode(state_->display, XStringToKeysym(keysym_name));
    XTestFakeKeyEvent(state_->display, code, True, CurrentTime);
    XTestFakeKeyEvent(state_->display, code, False, CurrentTime);
    XSync(state_->display, False);
}

// The mask keeps the low 24 bits, so 0xff336699 gives 0x336699; a failed read answers 0, the same
// as black.
unsigned long XembedTray::screen_colour(Point at) {
    XImage* image = XGetImage(state_->display, root(), at.x, at.y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
}

// Counts the same windows popups() lists, under the same filters.
int XembedTray::mapped_popups() { return static_cast<int>(popups().size()); }

// Only direct children of the root count, so x and y are already screen coordinates; a failed tree
// query answers an empty list.
std::vector<XembedTray::Rect> XembedTray::popups() {
    std::vector<Rect> found;
    Window root_window = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(state_->display, root(), &root_window, &parent, &children, &count)) return found;
    // Windows of other programs may go while they are read.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // A zero status skips a window that went away between the tree query and this read; the
        // filter keeps windows that are override-redirect, viewable and larger than 1 by 1.
        if (XGetWindowAttributes(state_->display, children[i], &attributes) && attributes.override_redirect &&
            attributes.map_state == IsViewable && attributes.width > 1 && attributes.height > 1) {
            found.push_back({attributes.x, attributes.y, attributes.width, attributes.height,
                             has_type(state_->display, children[i], "_NET_WM_WINDOW_TYPE_POPUP_MENU")});
        }
    }
    if (children) XFree(children);
    XSync(state_->display, False);
    XSetErrorHandler(previous);
    return found;
}

std::vector<unsigned long> XembedTray::grab(Rect area) {
    std::vector<unsigned long> pixels;
    // Non-positive sizes answer empty before any request is sent.
    if (area.width <= 0 || area.height <= 0) return pixels;
    // A rectangle partly off the screen is an error for the server, not for the test.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XImage* image = XGetImage(state_->display, root(), area.x, area.y, unsigned(area.width), unsigned(area.height),
                              AllPlanes, ZPixmap);
    XSync(state_->display, False);
    XSetErrorHandler(previous);
    if (!image) return pixels;
    // Row-major: pixel (x, y) sits at y * width + x, so a 3 by 2 area gives six values with the
    // top row's three first.
    pixels.reserve(std::size_t(area.width) * std::size_t(area.height));
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xffffff);
    XDestroyImage(image);
    return pixels;
}

}  // namespace testing_support
