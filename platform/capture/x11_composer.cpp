/*
 * Builds pictures with XRender on one reused pixmap. For an area, the root is first copied whole,
 * then the canvas is clipped to the holes. Inside the holes it paints the background (the
 * backdrop's cover, or a compositing manager's wallpaper or fill), then each viewable unmarked
 * window that meets a hole, in list order, limited to what FirstPaints says its program painted.
 * For a window, it paints that one window over black and blacks out the parts not yet painted
 * where marked windows lay. Both return the shared surface, so a result holds only until the next
 * call repaints or replaces it.
 */
#include "platform/capture/x11_composer.h"

#include <algorithm>

namespace platform::capture {

using x11::OwnedPicture;
using x11::OwnedPixmap;
using x11::StackWindow;

namespace {

// The holes relative to the area: X's 16-bit numbers fit.
std::vector<XRectangle> area_relative(const std::vector<PixelRect>& holes, const PixelRect& area) {
    std::vector<XRectangle> relative;
    relative.reserve(holes.size());
    for (const auto& h : holes)
        relative.push_back(XRectangle{short(h.x - area.x), short(h.y - area.y), (unsigned short)h.width,
                                      (unsigned short)h.height});
    return relative;
}

}  // namespace

Composer::Composer(const x11::Connection& connection, x11::WindowStack& stack, x11::Backdrop& backdrop,
                   CompositorPaint& compositor, FirstPaints& first_paints)
    : connection_(&connection), stack_(&stack), backdrop_(&backdrop), compositor_(&compositor),
      first_paints_(&first_paints) {
    ::Display* d = display();
    // The default screen's root, depth and visual format are fixed here; every surface and picture
    // below uses them.
    const int screen = DefaultScreen(d);
    root_ = RootWindow(d, screen);
    root_depth_ = DefaultDepth(d, screen);
    root_format_ = XRenderFindVisualFormat(d, DefaultVisual(d, screen));
}

Pixmap Composer::surface_of(uint32_t width, uint32_t height) {
    // A new pixmap is made only on the first call or on a size change. The old one is released
    // first, so a drawable returned earlier is gone once the size changes.
    if (!surface_.get() || surface_width_ != width || surface_height_ != height) {
        surface_.reset();
        surface_ = OwnedPixmap(display(), XCreatePixmap(display(), root_, width, height, unsigned(root_depth_)));
        surface_width_ = width;
        surface_height_ = height;
    }
    return Pixmap(surface_.get());
}

OwnedPicture Composer::picture_of(Drawable drawable, XRenderPictFormat* format) {
    XRenderPictureAttributes attributes{};
    // IncludeInferiors makes a picture of the root or of a frame draw its child windows too,
    // rather than clip them out.
    attributes.subwindow_mode = IncludeInferiors;
    return OwnedPicture(display(),
                        XRenderCreatePicture(display(), drawable, format, CPSubwindowMode, &attributes));
}

Drawable Composer::area(const PixelRect& area, const std::vector<StackWindow>& windows,
                        const std::vector<PixelRect>& holes_on_screen, const MarkedWindows& marked) {
    ::Display* d = display();
    const Pixmap target = surface_of(area.width, area.height);
    OwnedPicture canvas = picture_of(target, root_format_);
    {
        // The root's picture lives only in this block. The copy takes the whole area, holes
        // included, and the holes are painted over next.
        OwnedPicture screen = picture_of(root_, root_format_);
        XRenderComposite(d, PictOpSrc, screen.get(), None, canvas.get(), area.x, area.y, 0, 0, 0, 0, area.width,
                         area.height);
    }
    std::vector<XRectangle> holes = area_relative(holes_on_screen, area);
    // From here every paint on the canvas lands only inside the holes. With no holes the clip list
    // is empty, so the area stays as copied.
    XRenderSetPictureClipRectangles(d, canvas.get(), 0, 0, holes.data(), int(holes.size()));
    paint_background(canvas, area, windows, holes, marked);
    // Later windows paint over earlier ones, so the list's order decides which window shows where
    // two overlap.
    for (const auto& w : windows) {
        if (!w.viewable || w.marked) continue;
        // A window that meets no hole could only paint outside the clip, so it is skipped.
        if (std::none_of(holes_on_screen.begin(), holes_on_screen.end(),
                         [&](const PixelRect& h) { return intersects(w, h); }))
            continue;
        Region painted = nullptr;
        // `painted` is used only when painted_all answers false. A window whose program painted
        // all of it is drawn plain under the holes' clip.
        if (first_paints_->painted_all(w, painted)) {
            paint_window(canvas, w, w.x - area.x, w.y - area.y);
            continue;
        }
        // Only what its program painted, inside the holes.
        const OwnedRegion clip = new_region();
        // The clip becomes the holes' union intersected with the painted region, moved from window
        // to area coordinates. For example, a window at (100,50) in an area at (80,40) has its
        // region moved by (20,10).
        for (auto& h : holes) XUnionRectWithRegion(&h, clip.get(), clip.get());
        const OwnedRegion moved = new_region();
        XUnionRegion(painted, moved.get(), moved.get());
        XOffsetRegion(moved.get(), w.x - area.x, w.y - area.y);
        XIntersectRegion(clip.get(), moved.get(), clip.get());
        XRenderSetPictureClipRegion(d, canvas.get(), clip.get());
        paint_window(canvas, w, w.x - area.x, w.y - area.y);
        // The holes' clip is put back so the next window is not limited to this window's painted
        // region.
        XRenderSetPictureClipRectangles(d, canvas.get(), 0, 0, holes.data(), int(holes.size()));
    }
    return target;
}

// What lies under every window, inside the holes (area-relative). Without a compositing manager:
// the root's background as the server paints it, read through the backdrop. With one: what the
// manager paints there. Black when none can be read.
void Composer::paint_background(const OwnedPicture& canvas, const PixelRect& area,
                                const std::vector<StackWindow>& windows, const std::vector<XRectangle>& holes,
                                const MarkedWindows& marked) {
    // With a manager running, neither the holes' bounding box nor the backdrop is used.
    if (composited()) return paint_composited_background(canvas, area, windows, marked);
    ::Display* d = display();
    // left and top start at the area's far edges and right and bottom at zero, so they end as the
    // bounding box of all holes. For example, holes {10,10,20,20} and {50,5,10,10} give 10..60 by
    // 5..30. With no holes, right stays 0 and nothing is covered.
    int left = area.width, top = area.height, right = 0, bottom = 0;
    for (const auto& h : holes) {
        left = std::min<int>(left, h.x);
        top = std::min<int>(top, h.y);
        right = std::max<int>(right, h.x + h.width);
        bottom = std::max<int>(bottom, h.y + h.height);
    }
    if (right > left && bottom > top) {
        auto window =
            backdrop_->cover(area.x + left, area.y + top, uint32_t(right - left), uint32_t(bottom - top));
        if (window) {
            stack_->skip(*window);
            OwnedPicture source = picture_of(*window, root_format_);
            // The cover window's corner (0,0) lands at the box's corner on the canvas, and the
            // holes' clip keeps it out of the box's parts between holes.
            XRenderComposite(d, PictOpSrc, source.get(), None, canvas.get(), 0, 0, 0, 0, left, top,
                             uint32_t(right - left), uint32_t(bottom - top));
            return;
        }
    }
    // Reached with no holes or no window from cover. The fill is clipped to the holes, so only
    // they turn black.
    const XRenderColor black = CompositorPaint::black();
    XRenderFillRectangle(d, PictOpSrc, canvas.get(), &black, 0, 0, area.width, area.height);
}

// What a compositing manager paints beneath the windows: the wallpaper it was handed (tiled from
// the root's corner) or else its own fill colour.
void Composer::paint_composited_background(const OwnedPicture& canvas, const PixelRect& area,
                                           const std::vector<StackWindow>& windows, const MarkedWindows& marked) {
    ::Display* d = display();
    if (const auto wallpaper = compositor_->wallpaper()) {
        XRenderPictureAttributes attributes{};
        attributes.repeat = RepeatNormal;
        // RepeatNormal tiles the pixmap. Reading it from (area.x, area.y) puts the tile's origin
        // at the root's corner, so the area shows the part of the tiling that lies there on
        // screen.
        OwnedPicture background(d, XRenderCreatePicture(d, *wallpaper, root_format_, CPRepeat, &attributes));
        XRenderComposite(d, PictOpSrc, background.get(), None, canvas.get(), area.x, area.y, 0, 0, 0, 0,
                         area.width, area.height);
        return;
    }
    // Read where no window (nor its shadow, nor a lingering rectangle) comes near.
    constexpr int64_t kClear = 2 * kShadowMargin;
    auto near = [&](int x, int y, int64_t rx, int64_t ry, int64_t rw, int64_t rh) {
        return x >= rx - kClear && x < rx + rw + kClear && y >= ry - kClear && y < ry + rh + kClear;
    };
    // The callback answers true for points near a window or a lingering rectangle, and fill reads
    // the screen only at a point it answers false for.
    const XRenderColor fill = compositor_->fill([&](int x, int y) {
        return std::any_of(windows.begin(), windows.end(),
                           [&](const StackWindow& w) { return w.viewable && near(x, y, w.x, w.y, w.width, w.height); }) ||
               std::any_of(marked.lingering.begin(), marked.lingering.end(), [&](const Lingering& l) {
                   return near(x, y, l.rect.x, l.rect.y, l.rect.width, l.rect.height);
               });
    });
    XRenderFillRectangle(d, PictOpSrc, canvas.get(), &fill, 0, 0, area.width, area.height);
}

void Composer::paint_window(const OwnedPicture& canvas, const StackWindow& w, int x, int y) {
    XRenderPictFormat* format = XRenderFindVisualFormat(display(), w.visual);
    // A window whose visual RENDER has no format for is left unpainted.
    if (format == nullptr) return;
    OwnedPicture source = picture_of(w.frame, format);
    // Only a direct format with an alpha channel blends over what the canvas already holds; every
    // other window replaces its rectangle.
    const bool translucent = format->type == PictTypeDirect && format->direct.alphaMask != 0;
    XRenderComposite(display(), translucent ? PictOpOver : PictOpSrc, source.get(), None, canvas.get(), 0, 0, 0, 0, x,
                     y, w.width, w.height);
}

Drawable Composer::window(const StackWindow& w, const MarkedWindows& marked) {
    const Pixmap target = surface_of(w.width, w.height);
    OwnedPicture canvas = picture_of(target, root_format_);
    const XRenderColor black = CompositorPaint::black();
    // The black ground shows where a translucent window's alpha lets it through, since
    // paint_window blends such windows over.
    XRenderFillRectangle(display(), PictOpSrc, canvas.get(), &black, 0, 0, w.width, w.height);
    paint_window(canvas, w, 0, 0);
    // Mapped again or grown while marked windows showed over its place: until its program paints
    // there, those parts hold the screen's pixels as the server copied them, the marked windows'
    // among them. They stay black, as the frames of the window while unmapped.
    Region painted = nullptr;
    if (!first_paints_->painted_all(w, painted)) {
        // The unpainted region is built in root coordinates from the marked windows and the
        // frame's suspect region. It is then moved into the window's own coordinates, and what its
        // program painted is taken out. For example, a window at (300,200) moves a marked
        // rectangle at (320,210) to (20,10).
        const OwnedRegion unpainted = marked_region(marked, composited());
        XUnionRegion(unpainted.get(), first_paints_->suspect(w.frame), unpainted.get());
        XOffsetRegion(unpainted.get(), -w.x, -w.y);
        XSubtractRegion(unpainted.get(), painted, unpainted.get());
        // An empty remainder needs no second fill; otherwise only the clipped parts are painted
        // black.
        if (!XEmptyRegion(unpainted.get())) {
            XRenderSetPictureClipRegion(display(), canvas.get(), unpainted.get());
            XRenderFillRectangle(display(), PictOpSrc, canvas.get(), &black, 0, 0, w.width, w.height);
        }
    }
    return target;
}

}  // namespace platform::capture
