// The root window's own background (a wallpaper pixmap, a tiled pattern or a solid colour) where
// windows cover it, for the X11 frame grabber.
//
// X keeps no picture of what the root would show under a window, and no request tells what a
// window's background is. The server does paint a "parent-relative" background for us, though:
// a child of the root with that background shows the root's own, aligned with the root. The
// backdrop is such a window: override-redirect (no window manager touches it), without input
// (clicks go through it), marked not shared, lowered to the bottom of the stack and only as large
// as the area asked for. Like every top-level it is redirected (see FrameGrabber::open), so its
// pixels stay readable while other windows cover it; on screen it shows exactly what the root
// shows there, so nobody sees it.
//
// Only while no compositing manager runs: a compositing manager paints a background of its own
// (not the root's) and paints every mapped window itself, the backdrop too, and the pixels the
// server copies into a newly mapped window are the screen's, marked windows included. So the
// grabber drops the backdrop as soon as one runs, and the window asks compositing managers to
// leave it transparent (_NET_WM_WINDOW_OPACITY 0) for the moment between a manager's start and
// the grabber's next look.
#pragma once

#include <chrono>
#include <cstdint>

#include "base/result.h"
#include "platform/x11/connection.h"
#include "platform/x11/window_tree.h"
#include "platform/x11/xlib.h"

namespace platform::x11 {

class Backdrop {
public:
    // `connection` and `atoms` must outlive the backdrop. Makes no window before the first cover.
    Backdrop(const Connection& connection, const Atoms& atoms);
    Backdrop(Backdrop&&) = delete;
    ~Backdrop();

    // A window whose pixels, from its top-left corner, are the root's background over the
    // rectangle (root coordinates). Moves the window there when it was elsewhere and has the
    // server paint the background again then, and once a second (the root's may have changed
    // since): a clear on every frame would damage the screen wherever the backdrop shows, and wake
    // a still capture for nothing. The window's own events reach a WindowStack of the same
    // connection: skip it there (`is`).
    base::Result<::Window> cover(int x, int y, uint32_t width, uint32_t height);

    bool is(::Window window) const { return window != 0 && window == window_; }
    // Destroys the window, if any; the next cover makes a new one.
    void drop();

private:
    base::Status make(int x, int y, uint32_t width, uint32_t height);

    const Connection* connection_;
    const Atoms* atoms_;
    ::Window window_ = 0;
    int x_ = 0;
    int y_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::chrono::steady_clock::time_point cleared_;  // when the server last painted it
};

}  // namespace platform::x11
