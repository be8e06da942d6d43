/*
 * Opens a short-lived X connection and checks that XTest is there. It then sends a first-button
 * press, a run of pointer moves and a release, syncing and pausing 15 ms after each so clients see
 * every step.
 */
#include "support/x11_pointer.h"
#include "support/x11_window_facts.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace testing_x11 {

namespace {

void settle(Display* display) {
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
}

}  // namespace

bool drag(int x0, int y0, int x1, int y1, int steps) {
    Display* display = nullptr;
    {
        std::lock_guard connect(connecting());
        display = XOpenDisplay(nullptr);
    }
    if (!display) return false;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        return false;
    }
    XTestFakeMotionEvent(display, -1, x0, y0, CurrentTime);
    settle(display);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    settle(display);
    for (int i = 1; i <= steps; ++i) {
        // Each step is measured from the start in integer steps. With x0 = 0, x1 = 100 and 12
        // steps, the first move lands at 8 and the last exactly at 100.
        XTestFakeMotionEvent(display, -1, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, CurrentTime);
        settle(display);
    }
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    settle(display);
    XCloseDisplay(display);
    return true;
}

}  // namespace testing_x11
