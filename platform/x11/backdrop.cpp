#include "platform/x11/backdrop.h"

namespace platform::x11 {

Backdrop::Backdrop(const Connection& connection, const Atoms& atoms)
    : connection_(&connection), atoms_(&atoms) {}

Backdrop::~Backdrop() { drop(); }

void Backdrop::drop() {
    if (window_ != 0 && !connection_->lost()) {
        XDestroyWindow(connection_->display(), window_);
        XFlush(connection_->display());
    }
    window_ = 0;
}

base::Status Backdrop::make(int x, int y, uint32_t width, uint32_t height) {
    ::Display* display = connection_->display();
    ErrorTrap trap(*connection_);
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = ParentRelative;
    attributes.override_redirect = True;
    const ::Window window = XCreateWindow(
        display, DefaultRootWindow(display), x, y, width, height, 0, CopyFromParent, InputOutput,
        CopyFromParent, CWBackPixmap | CWOverrideRedirect, &attributes);
    // No input region: a click on the desktop there still reaches the root.
    const XserverRegion nothing = XFixesCreateRegion(display, nullptr, 0);
    XFixesSetWindowShapeRegion(display, window, ShapeInput, 0, 0, nothing);
    XFixesDestroyRegion(display, nothing);
    const long one = 1;
    XChangeProperty(display, window, atoms_->sharing_none, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&one), 1);
    XStoreName(display, window, "mivor capture backdrop");
    // Fully transparent for a compositing manager that starts while it exists (see backdrop.h).
    const long transparent = 0;
    XChangeProperty(display, window, atoms_->window_opacity, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&transparent), 1);
    // Lowered while unmapped, so it is never on top, not even for a moment.
    XLowerWindow(display, window);
    XMapWindow(display, window);
    if (auto ok = trap.check("make the capture backdrop"); !ok) {
        XDestroyWindow(display, window);
        return ok;
    }
    window_ = window;
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    return {};
}

base::Result<::Window> Backdrop::cover(int x, int y, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return base::fail("empty backdrop");
    ::Display* display = connection_->display();
    const auto now = std::chrono::steady_clock::now();
    bool paint = now - cleared_ >= std::chrono::seconds(1);
    if (window_ == 0) {
        if (auto made = make(x, y, width, height); !made) return std::unexpected(made.error());
        paint = true;
    } else if (x != x_ || y != y_ || width != width_ || height != height_) {
        XMoveResizeWindow(display, window_, x, y, width, height);
        XLowerWindow(display, window_);
        x_ = x;
        y_ = y;
        width_ = width;
        height_ = height;
        paint = true;
    }
    // The server paints the root's background into the window's pixels again; requests are
    // handled in order, so a read sent after this sees the fresh background.
    if (paint) {
        XClearArea(display, window_, 0, 0, 0, 0, False);
        cleared_ = now;
    }
    return window_;
}

}  // namespace platform::x11
