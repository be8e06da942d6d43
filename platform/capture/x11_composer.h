// Pictures composed with XRender from the windows' own off-screen pixels: an area as the screen
// shows it with the holes painted over by what lies beneath the marked windows (the desktop's
// background and the unmarked windows in stacking order), and a window alone. For the X11 frame
// grabber.
#pragma once

#include <vector>

#include "platform/capture/frame_grabber.h"
#include "platform/capture/x11_compositor_paint.h"
#include "platform/capture/x11_first_paints.h"
#include "platform/capture/x11_marked_holes.h"
#include "platform/x11/backdrop.h"
#include "platform/x11/connection.h"
#include "platform/x11/resource.h"
#include "platform/x11/window_stack.h"
#include "platform/x11/xlib.h"

namespace platform::capture {

class Composer {
public:
    // Every argument must outlive it. `stack` learns to skip the backdrop when one is used.
    Composer(const x11::Connection& connection, x11::WindowStack& stack, x11::Backdrop& backdrop,
             CompositorPaint& compositor, FirstPaints& first_paints);

    // The screen's visual as RENDER knows it; none on a screen RENDER cannot compose.
    XRenderPictFormat* root_format() const { return root_format_; }

    // The area as the screen shows it, with the holes (root coordinates, inside the area) painted
    // over by what lies under the marked windows: the desktop's background and the unmarked
    // windows in stacking order, each only where its program painted since it was mapped or grew
    // (FirstPaints). On the composition surface, valid until the next composition.
    Drawable area(const PixelRect& area, const std::vector<x11::StackWindow>& windows,
                  const std::vector<PixelRect>& holes, const MarkedWindows& marked);

    // A window alone, from its own pixels (over black, for windows with alpha). Not read from the
    // window itself: GetImage refuses a window that reaches past the screen's edge, redirected or
    // not. Its parts its program has not painted since it was mapped or grew where marked windows
    // showed (or show now) are black.
    Drawable window(const x11::StackWindow& w, const MarkedWindows& marked);

private:
    Pixmap surface_of(uint32_t width, uint32_t height);
    x11::OwnedPicture picture_of(Drawable drawable, XRenderPictFormat* format);
    void paint_background(const x11::OwnedPicture& canvas, const PixelRect& area,
                          const std::vector<x11::StackWindow>& windows, const std::vector<XRectangle>& holes,
                          const MarkedWindows& marked);
    void paint_composited_background(const x11::OwnedPicture& canvas, const PixelRect& area,
                                     const std::vector<x11::StackWindow>& windows, const MarkedWindows& marked);
    void paint_window(const x11::OwnedPicture& canvas, const x11::StackWindow& w, int x, int y);
    ::Display* display() const { return connection_->display(); }
    bool composited() const { return compositor_->running(); }

    const x11::Connection* connection_;
    x11::WindowStack* stack_;
    x11::Backdrop* backdrop_;
    CompositorPaint* compositor_;
    FirstPaints* first_paints_;
    ::Window root_ = 0;
    int root_depth_ = 0;
    XRenderPictFormat* root_format_ = nullptr;
    // The composition surface, kept while the size stays the same.
    x11::OwnedPixmap surface_;
    uint32_t surface_width_ = 0;
    uint32_t surface_height_ = 0;
};

}  // namespace platform::capture
