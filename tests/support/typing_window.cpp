/*
 * Opens its own X connection, creates and maps a grey top-level window that asks for the keyboard
 * through its WM hints, and polls until the server reports it viewable. The State behind the
 * handle owns the connection, the window and the key names. focus() and keys() work on a handle
 * that open() returned, and keys() collects the key presses this connection has received since the
 * last call.
 */
#include "support/typing_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

#include "support/x11_window_facts.h"

namespace testing_x11 {

using namespace std::chrono_literals;

struct TypingWindow::State {
    Display* display = nullptr;
    Window window = 0;
    std::vector<std::string> keys;
    ~State() {
        if (display) XCloseDisplay(display);  // takes the window with it
    }
    // Takes every event already queued and keeps only key presses. XLookupKeysym at index 0 gives
    // the unshifted keysym, so Shift+a is stored as "a"; a key with no name is stored as "?".
    void drain() {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != KeyPress) continue;
            const KeySym sym = XLookupKeysym(&event.xkey, 0);
            const char* name = sym ? XKeysymToString(sym) : nullptr;
            keys.push_back(name ? name : "?");
        }
    }
};

base::Result<TypingWindow> TypingWindow::open(const std::string& title, int x, int y, unsigned width, unsigned height) {
    auto state = std::make_unique<State>();
    {
        // This XOpenDisplay, like every other one in these helpers, is taken under the
        // connecting() mutex.
        std::lock_guard connect(connecting());
        state->display = XOpenDisplay(nullptr);
    }
    if (!state->display) return base::fail("open X display");
    Display* d = state->display;
    state->window = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, width, height, 0, 0, 0x8a8a8a);
    XStoreName(d, state->window, title.c_str());
    // A window that wants the keyboard, as a text editor's does.
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(d, state->window, &hints);
    XSizeHints size{};
    size.flags = USPosition | USSize;
    size.x = x, size.y = y, size.width = int(width), size.height = int(height);
    XSetWMNormalHints(d, state->window, &size);
    // KeyPressMask is what fills keys(); without it the window gets no key events.
    XSelectInput(d, state->window, KeyPressMask | StructureNotifyMask);
    XMapRaised(d, state->window);
    XSync(d, False);
    // 400 polls of 50 ms give the 20 s named in the failure message.
    for (int i = 0; i < 400; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(d, state->window, &attributes) && attributes.map_state == IsViewable)
            return TypingWindow(std::move(state));
        std::this_thread::sleep_for(50ms);
    }
    return base::fail("the typing window did not become viewable within 20 s");
}

TypingWindow::TypingWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}
TypingWindow::TypingWindow(TypingWindow&&) noexcept = default;
TypingWindow& TypingWindow::operator=(TypingWindow&&) noexcept = default;
TypingWindow::~TypingWindow() = default;

bool TypingWindow::focus() {
    Display* d = state_->display;
    // Up to 200 tries of 50 ms, about 10 s. Each try repeats the raise and the focus request
    // before asking the server where the focus is.
    for (int i = 0; i < 200; ++i) {
        XRaiseWindow(d, state_->window);
        XSetInputFocus(d, state_->window, RevertToParent, CurrentTime);
        XSync(d, False);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        if (focus == state_->window) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

std::vector<std::string> TypingWindow::keys() {
    // XSync first, so key presses the server already holds reach this connection's queue before
    // drain() reads it.
    XSync(state_->display, False);
    state_->drain();
    return state_->keys;
}

}  // namespace testing_x11
