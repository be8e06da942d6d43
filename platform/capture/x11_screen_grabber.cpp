/*
 * Implements screen and window grabbing for X11 by reading pixels from the root window with
 * XGetImage. ScreenGrabber::open either works out a display's rectangle, optionally cut to a
 * source rectangle, or checks that the window exists, then gives its connection to X11Grabber.
 * Each grab finds the current area, clips it to the X screen, copies the visible rows into a
 * zero-filled buffer of the area's full size, makes every pixel opaque and blends the XFixes
 * cursor on top. find_window and activate_window each open a connection of their own for a single
 * request.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "platform/capture/screen_grabber.h"
#include "platform/capture/shareable_content.h"
#include "platform/capture/window_lookup.h"
#include "platform/x11/connection.h"
#include "platform/x11/xlib.h"
// XFixes declares its results as Status, which xlib.h removes (it clashes with base::Status).
#define Status int
#include <X11/extensions/Xfixes.h>
#undef Status

namespace platform::capture {
namespace {

struct FreeImage {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using Image = std::unique_ptr<XImage, FreeImage>;

struct FreeCursor {
    void operator()(XFixesCursorImage* cursor) const { XFree(cursor); }
};
using CursorImage = std::unique_ptr<XFixesCursorImage, FreeCursor>;

struct GrabArea {
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0;
};

// Areas that do not overlap give zero width or height: {0,0,100,100} and {150,0,50,50} give x0 =
// 150, x1 = 100, width 0.
GrabArea intersect(const GrabArea& a, const GrabArea& b) {
    const int32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int32_t x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return GrabArea{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// llround rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
int32_t whole(double v) { return int32_t(std::llround(v)); }

// Grabs with XGetImage on the root window: the target's area as the screen shows it.
class X11Grabber final : public ScreenGrabber {
public:
    X11Grabber(x11::Connection connection, const StreamFilter& filter, GrabArea area, bool cursor)
        : connection_(std::move(connection)), filter_(filter), area_(area), cursor_(cursor) {
        int event_base = 0, error_base = 0;
        // XFixes is checked once here; without it, grabs leave the cursor out.
        has_xfixes_ = XFixesQueryExtension(display(), &event_base, &error_base) != 0;
    }

    base::Result<std::optional<GrabSize>> grab(std::vector<uint8_t>& pixels) override {
        x11::ErrorTrap trap(connection_);
        auto area = current_area();
        if (!area) return std::unexpected(area.error());
        // This is the whole X screen in root coordinates, spanning every monitor.
        const GrabArea screen{0, 0, DisplayWidth(display(), DefaultScreen(display())),
                          DisplayHeight(display(), DefaultScreen(display()))};
        // A zero-width area, which current_area returns for a window that is not viewable, skips
        // intersect and leaves visible empty.
        const GrabArea visible = area->width > 0 ? intersect(*area, screen) : GrabArea{};
        // No frame this time is reported as an empty optional, which is different from a failure.
        if (visible.width <= 0 || visible.height <= 0) return std::nullopt;
        Image image(XGetImage(display(), DefaultRootWindow(display()), visible.x, visible.y, unsigned(visible.width),
                              unsigned(visible.height), AllPlanes, ZPixmap));
        if (auto ok = trap.check("grab screen"); !ok) return std::unexpected(ok.error());
        if (!image) return base::fail("grab screen: the server sent no image");
        // Rows are copied byte for byte at 4 bytes per pixel, so any other layout fails instead of
        // being converted.
        if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst)
            return base::fail("grab screen: unsupported pixel layout (", std::to_string(image->bits_per_pixel),
                              " bits per pixel)");
        // The area of the target that lies off screen stays black.
        const size_t stride = size_t(area->width) * 4;
        // assign can reuse the buffer the caller passed in from an earlier grab, and clears every
        // byte to zero.
        pixels.assign(stride * size_t(area->height), 0);
        for (int32_t row = 0; row < visible.height; ++row) {
            // Source rows advance by bytes_per_line, which may be larger than width * 4.
            const auto* src = reinterpret_cast<const uint8_t*>(image->data) + size_t(row) * image->bytes_per_line;
            // For an area at x = -100 with visible.x = 0, each copied row starts 100 pixels into
            // the destination row.
            uint8_t* dst = pixels.data() + size_t(visible.y - area->y + row) * stride + size_t(visible.x - area->x) * 4;
            std::memcpy(dst, src, size_t(visible.width) * 4);
            // The fourth byte of each pixel is set to 255 so the frame is opaque whatever the
            // server put there.
            for (int32_t col = 0; col < visible.width; ++col) dst[col * 4 + 3] = 0xff;
        }
        // The cursor is drawn after the copy so that it lands on top.
        if (cursor_ && has_xfixes_) draw_cursor(pixels, *area);
        return GrabSize{uint32_t(area->width), uint32_t(area->height)};
    }

private:
    ::Display* display() const { return connection_.display(); }

    // The display area, or where the window is now (windows move and resize while recorded).
    base::Result<GrabArea> current_area() {
        const auto* window = std::get_if<StreamFilter::Window>(&filter_.content);
        // A display keeps the area fixed at open; only a window is looked up again on each grab.
        if (window == nullptr) return area_;
        x11::ErrorTrap trap(connection_);
        XWindowAttributes attributes{};
        const bool got = XGetWindowAttributes(display(), window->window_id, &attributes) != 0;
        int root_x = 0, root_y = 0;
        ::Window child = 0;
        // Coordinates are translated only when the attributes were read.
        if (got)
            XTranslateCoordinates(display(), window->window_id, DefaultRootWindow(display()), 0, 0, &root_x, &root_y,
                                  &child);
        // A lost connection is checked before the trap so that it is reported as such, not as a
        // vanished window.
        if (connection_.lost()) return base::fail("X server connection lost");
        if (auto ok = trap.check("window"); !ok || !got)
            return base::fail("window ", std::to_string(window->window_id), " is gone");
        // A window that is not viewable gives an empty area, which grab turns into no frame rather
        // than an error.
        if (attributes.map_state != IsViewable) return GrabArea{};
        return GrabArea{root_x, root_y, attributes.width, attributes.height};
    }

    // XFixes gives the cursor as premultiplied ARGB in longs.
    void draw_cursor(std::vector<uint8_t>& pixels, const GrabArea& area) {
        CursorImage cursor(XFixesGetCursorImage(display()));
        if (!cursor) return;
        // This is the cursor image's top-left in area coordinates. A cursor at (500,300) with hot
        // spot (4,4), in an area at (400,200), gives 96, 96.
        const int32_t left = cursor->x - cursor->xhot - area.x;
        const int32_t top = cursor->y - cursor->yhot - area.y;
        for (int32_t cy = 0; cy < cursor->height; ++cy) {
            const int32_t y = top + cy;
            if (y < 0 || y >= area.height) continue;
            for (int32_t cx = 0; cx < cursor->width; ++cx) {
                const int32_t x = left + cx;
                if (x < 0 || x >= area.width) continue;
                // The pixels are stored as unsigned long; the cast keeps the low 32 bits, which
                // hold ARGB.
                const auto argb = uint32_t(cursor->pixels[size_t(cy) * cursor->width + size_t(cx)]);
                const uint32_t alpha = argb >> 24;
                if (alpha == 0) continue;
                uint8_t* dst = pixels.data() + (size_t(y) * size_t(area.width) + size_t(x)) * 4;
                for (int c = 0; c < 3; ++c) {
                    const uint32_t src = (argb >> (8 * c)) & 0xff;
                    // Because the source is premultiplied, it is added over dst scaled by 255 -
                    // alpha, and min caps the sum at 255. With src 128, dst 200 and alpha 128, the
                    // result is 128 + 99 = 227.
                    dst[c] = uint8_t(std::min<uint32_t>(255, src + dst[c] * (255 - alpha) / 255));
                }
            }
        }
    }

    x11::Connection connection_;
    StreamFilter filter_;
    GrabArea area_;
    bool cursor_;
    bool has_xfixes_ = false;
};

base::Result<GrabArea> display_area(uint32_t display_id, const std::optional<SourceRect>& source_rect) {
    auto all = displays();
    if (!all) return std::unexpected(all.error());
    const auto it = std::find_if(all->begin(), all->end(), [&](const Display& d) { return d.id == display_id; });
    if (it == all->end()) return base::fail("display ", std::to_string(display_id), " not found");
    // The display's position puts the area into root coordinates.
    const GrabArea whole_display{it->x, it->y, int32_t(it->pixel_width), int32_t(it->pixel_height)};
    if (!source_rect) return whole_display;
    // source_rect is relative to the display and is rounded, with each size at least 1. The result
    // is then cut to the display, so on a display at x = 1920, x = 10.4 with width 0.3 gives x
    // 1930 and width 1.
    const GrabArea part{it->x + whole(source_rect->x), it->y + whole(source_rect->y), std::max(1, whole(source_rect->width)),
                    std::max(1, whole(source_rect->height))};
    return intersect(part, whole_display);
}

}  // namespace

base::Result<std::unique_ptr<ScreenGrabber>> ScreenGrabber::open(const StreamFilter& filter,
                                                                 const std::optional<SourceRect>& source_rect,
                                                                 bool cursor) {
    auto connection = x11::Connection::open();
    if (!connection) return std::unexpected(connection.error());
    GrabArea area;
    // For a window the area stays zero here, because current_area measures it again on each grab;
    // open only checks that the window exists.
    if (const auto* d = std::get_if<StreamFilter::Display>(&filter.content)) {
        auto found = display_area(d->display_id, source_rect);
        if (!found) return std::unexpected(found.error());
        area = *found;
    } else {
        const uint32_t id = std::get<StreamFilter::Window>(filter.content).window_id;
        x11::ErrorTrap trap(*connection);
        XWindowAttributes attributes{};
        const bool got = XGetWindowAttributes(connection->display(), id, &attributes) != 0;
        // Either an X error or a failed call is reported as not found.
        if (auto ok = trap.check("window"); !ok || !got) return base::fail("window ", std::to_string(id), " not found");
    }
    return std::unique_ptr<ScreenGrabber>(new X11Grabber(std::move(*connection), filter, area, cursor));
}

base::Result<std::optional<WindowFrame>> find_window(uint32_t window_id) {
    auto connection = x11::Connection::open();
    if (!connection) return std::unexpected(connection.error());
    ::Display* display = connection->display();
    x11::ErrorTrap trap(*connection);
    XWindowAttributes attributes{};
    int root_x = 0, root_y = 0;
    ::Window child = 0;
    // && runs the translation only when the attributes were read.
    const bool got = XGetWindowAttributes(display, window_id, &attributes) != 0 &&
                     XTranslateCoordinates(display, window_id, DefaultRootWindow(display), 0, 0, &root_x, &root_y,
                                           &child) != 0;
    auto ok = trap.check("find window");
    // On a live connection an error means the window does not exist, which gives no result; only a
    // lost connection fails the call.
    if (!ok && connection->lost()) return std::unexpected(ok.error());
    if (!ok || !got) return std::nullopt;
    // The position is that of the window's inside origin in root coordinates, and the size
    // excludes the border.
    return WindowFrame{window_id, root_x, root_y, uint32_t(attributes.width), uint32_t(attributes.height)};
}

void activate_window(uint32_t window_id) {
    auto connection = x11::Connection::open();
    // The function returns nothing, so a failed connection just skips the activation.
    if (!connection) return;
    ::Display* display = connection->display();
    x11::ErrorTrap trap(*connection);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_id;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager: the window manager does not second-guess it
    event.xclient.data.l[1] = CurrentTime;
    // Sending the message to the root with the substructure masks is how a window manager that
    // selects those events there receives the request.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // The window is also raised directly, and any X error is checked and then dropped.
    XRaiseWindow(display, window_id);
    (void)trap.check("activate window");
}

}  // namespace platform::capture
