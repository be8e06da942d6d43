/*
 * Finds whether a compositing manager owns the screen's _NET_WM_CM_S selection, and what it paints
 * under windows. look records the owner and the first live wallpaper pixmap among the two root
 * properties. fill reads the manager's colour from a bare spot of the screen, reading it again at
 * each call until kFillSettles has passed since a new owner was first seen, then keeping it. fill
 * keys its cache on the owner that look last found, so look has to run first.
 */
#include "platform/capture/x11_compositor_paint.h"

#include <string>

namespace platform::capture {

namespace {

// One colour channel of a TrueColor pixel, widened to 16 bits.
unsigned short channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long top = mask >> shift;
    const unsigned long value = (pixel & mask) >> shift;
    return (unsigned short)(value * 0xFFFF / top);
}

}  // namespace

CompositorPaint::CompositorPaint(const x11::Connection& connection, const x11::Atoms& atoms)
    : connection_(&connection), atoms_(&atoms) {
    ::Display* display = connection.display();
    const int screen = DefaultScreen(display);
    root_ = RootWindow(display, screen);
    root_depth_ = DefaultDepth(display, screen);
    // The name carries the screen's number, so on screen 0 the atom is _NET_WM_CM_S0.
    const std::string selection = "_NET_WM_CM_S" + std::to_string(screen);
    selection_ = XInternAtom(display, selection.c_str(), False);
}

bool CompositorPaint::look() {
    owner_ = XGetSelectionOwner(connection_->display(), selection_);
    // The wallpaper is cleared on each look, so one from a manager that quit, or a pixmap that
    // went away, is not kept.
    wallpaper_.reset();
    if (owner_ == None) return false;
    for (const Atom property : {atoms_->root_pixmap, atoms_->setroot_id}) {
        if (auto pixmap = live_pixmap(property)) {
            wallpaper_ = *pixmap;
            break;
        }
    }
    return true;
}

// The pixmap a wallpaper setter published on the root under `property`, when it is still there
// and of the root's depth.
std::optional<Pixmap> CompositorPaint::live_pixmap(Atom property) const {
    ::Display* display = connection_->display();
    const auto value = x11::read_property(display, root_, property);
    // Only the first long of a property of type PIXMAP is used.
    if (!value || value->type != XA_PIXMAP || value->items < 1) return std::nullopt;
    const auto pixmap = Pixmap(value->longs().front());
    if (pixmap == None) return std::nullopt;
    x11::ErrorTrap trap(*connection_);  // a pixmap id left behind by a wallpaper setter that quit
    ::Window ignored_root = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    const bool alive = XGetGeometry(display, pixmap, &ignored_root, &x, &y, &width, &height, &border, &depth);
    // A pixmap is answered only when the trap's take holds a value, the request succeeded and the
    // depth matches the root's.
    if (!trap.take("read wallpaper").has_value() || !alive || int(depth) != root_depth_) return std::nullopt;
    return pixmap;
}

XRenderColor CompositorPaint::fill(const std::function<bool(int x, int y)>& covered) {
    const auto now = std::chrono::steady_clock::now();
    // A new owner, or none after one, drops the colour and restarts the settling time from now.
    if (fill_owner_ != owner_) {
        fill_.reset();
        fill_owner_ = owner_;
        fill_since_ = now;
        fill_kept_ = false;
    }
    if (fill_kept_) return *fill_;
    if (auto read = read_fill(covered)) {
        fill_ = read;
        // A failed read keeps the earlier colour and does not start keeping. A read 6 s after the
        // owner was first seen is kept from then on.
        fill_kept_ = now - fill_since_ >= kFillSettles;
    }
    return fill_.value_or(black());
}

std::optional<XRenderColor> CompositorPaint::read_fill(const std::function<bool(int x, int y)>& covered) const {
    ::Display* d = connection_->display();
    const int screen = DefaultScreen(d);
    const int width = DisplayWidth(d, screen), height = DisplayHeight(d, screen);
    constexpr int kStep = 16;
    for (int y = kStep / 2; y < height; y += kStep) {
        for (int x = kStep / 2; x < width; x += kStep) {
            if (covered(x, y)) continue;
            // Only the first free grid point is read, one pixel in one round trip. A failed read
            // gives up rather than try the next point.
            XImage* image = XGetImage(d, root_, x, y, 1, 1, AllPlanes, ZPixmap);
            if (image == nullptr) return std::nullopt;
            const unsigned long pixel = XGetPixel(image, 0, 0);
            XDestroyImage(image);
            const Visual* visual = DefaultVisual(d, screen);
            return XRenderColor{channel(pixel, visual->red_mask), channel(pixel, visual->green_mask),
                                channel(pixel, visual->blue_mask), 0xFFFF};
        }
    }
    // Every grid point was covered, so there is no colour.
    return std::nullopt;
}

}  // namespace platform::capture
