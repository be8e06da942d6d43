#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/capture/frame_grabber.h"
#include "platform/capture/grabbed_pixels.h"
#include "platform/capture/shareable_content.h"
#include "platform/capture/x11_compositor_paint.h"
#include "platform/capture/x11_cursor.h"
#include "platform/capture/x11_first_paints.h"
#include "platform/image/scaler.h"
#include "platform/media/frame_buffers.h"
#include "platform/media/pixel_memory.h"
#include "platform/x11/backdrop.h"
#include "platform/x11/connection.h"
#include "platform/x11/damage.h"
#include "platform/x11/image_reader.h"
#include "platform/x11/pointer_watch.h"
#include "platform/x11/resource.h"
#include "platform/x11/window_stack.h"
#include "platform/x11/window_tree.h"
#include "platform/x11/xlib.h"

namespace platform::capture {

namespace {

using image::MutablePixelView;
using media::FrameBuffers;
using x11::OwnedPicture;
using x11::OwnedPixmap;
using x11::StackWindow;

// ---- process-wide redirection -----------------------------------------------------------------

// Automatic redirection makes the server keep each top-level window's pixels in a pixmap of its
// own and paint the screen from those, so a covered window can still be read. It lasts while the
// connection that asked for it is open; holding it for the life of the process (rather than per
// grabber) keeps the windows' off-screen contents intact from one screenshot to the next, where
// switching it off and on would lose the covered parts until their programs repaint.
class RedirectKeeper {
public:
    base::Status ensure(const std::string& display_name) {
        std::lock_guard lock(mutex_);
        for (auto it = held_.begin(); it != held_.end(); ++it) {
            if (it->name != display_name) continue;
            x11::ErrorTrap trap(it->connection);
            if (trap.check("check redirection").has_value()) return {};
            held_.erase(it);  // that server went away; this is a new one under the same name
            break;
        }
        auto connection = x11::Connection::open(display_name);
        if (!connection) return std::unexpected(connection.error());
        ::Display* display = connection->display();
        int event_base = 0;
        int error_base = 0;
        if (!XCompositeQueryExtension(display, &event_base, &error_base))
            return base::fail("prepare capture: the X server has no Composite extension");
        x11::ErrorTrap trap(*connection);
        XCompositeRedirectSubwindows(display, DefaultRootWindow(display),
                                     CompositeRedirectAutomatic);
        if (auto ok = trap.check("prepare capture"); !ok) return ok;
        held_.push_back({display_name, std::move(*connection)});
        return {};
    }

private:
    struct Held {
        std::string name;
        x11::Connection connection;
    };
    std::mutex mutex_;
    std::vector<Held> held_;
};

RedirectKeeper& redirect_keeper() {
    static RedirectKeeper* keeper = new RedirectKeeper;  // never destroyed: held until exit
    return *keeper;
}

bool intersects(const x11::StackWindow& w, const PixelRect& r) {
    return w.x < r.x + int64_t(r.width) && r.x < w.x + int64_t(w.width) &&
           w.y < r.y + int64_t(r.height) && r.y < w.y + int64_t(w.height);
}

// ---- pixels ------------------------------------------------------------------------------------

// The pointer as it is now, drawn in.
void draw_cursor_now(::Display* display, const MutablePixelView& pixels, int origin_x, int origin_y) {
    const CursorImage cursor(XFixesGetCursorImage(display));
    draw_cursor(cursor.get(), pixels, origin_x, origin_y);
}

// Holds the server for one grab: no other client's request runs until it goes, so the windows
// cannot change between their listing and the read.
class ServerHold {
public:
    explicit ServerHold(::Display* display) : gate_(x11::server_hold_gate()), display_(display) {
        XGrabServer(display_);
        // Every event the server sent before the hold is in our queue after this.
        XSync(display_, False);
    }
    ~ServerHold() {
        XUngrabServer(display_);
        XFlush(display_);
    }
    ServerHold(const ServerHold&) = delete;
    ServerHold& operator=(const ServerHold&) = delete;

private:
    std::shared_lock<std::shared_mutex> gate_;  // no connection opens while the server is held
    ::Display* display_;
};

// Grabs whose windows changed while they were read before the server is held for one.
constexpr int kUnheldAttempts = 2;

// How far a compositing manager's shadow of a window may reach past the window's edges (the
// common managers' default shadows reach 15 to 25 pixels): while one runs, that much around a
// marked window is left out too.
constexpr uint32_t kShadowMargin = 48;
// How long a compositing manager may go on showing a marked window that left (its lag behind the
// server, a fade-out of some 300 ms), with room for a busy machine.
constexpr auto kLinger = std::chrono::milliseconds(1500);

std::string area_text(const PixelRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

}  // namespace

// ---- the grabber -------------------------------------------------------------------------------

struct FrameGrabber::State {
    x11::Connection connection;
    x11::Atoms atoms;
    ::Window root = 0;
    int root_depth = 0;
    XRenderPictFormat* root_format = nullptr;
    bool has_cursor_images = false;
    x11::WindowStack stack;
    x11::Backdrop backdrop;
    x11::ImageReader reader;
    image::Scaler scaler;
    std::shared_ptr<FrameBuffers> buffers = FrameBuffers::make();
    std::vector<uint8_t> scaled;   // grab_view's scaled pictures
    std::vector<uint8_t> scratch;  // stand-ins for marked windows
    bool window_not_mapped = false;  // what made the last window read fail, for its GrabError
    // The composition surface, kept while the size stays the same.
    OwnedPixmap surface;
    uint32_t surface_width = 0;
    uint32_t surface_height = 0;

    State(x11::Connection c, Grabs grabs)
        : connection(std::move(c)),
          atoms(x11::Atoms::intern(connection.display())),
          stack(connection, atoms),
          backdrop(connection, atoms),
          reader(connection, grabs == Grabs::Stream ? x11::Reads::Repeated : x11::Reads::MaybeOnce) {
        ::Display* display = connection.display();
        const int screen = DefaultScreen(display);
        root = RootWindow(display, screen);
        root_depth = DefaultDepth(display, screen);
        root_format = XRenderFindVisualFormat(display, DefaultVisual(display, screen));
        int event_base = 0;
        int error_base = 0;
        has_cursor_images = XFixesQueryExtension(display, &event_base, &error_base);
        if (!XDamageQueryExtension(display, &damage_event_base, &error_base)) damage_event_base = -1;
        stack.listen([this](const XEvent& event) { heard(event); });
    }

    ::Display* display() const { return connection.display(); }

    Pixmap surface_of(uint32_t width, uint32_t height) {
        if (!surface.get() || surface_width != width || surface_height != height) {
            surface.reset();
            surface = OwnedPixmap(display(), XCreatePixmap(display(), root, width, height,
                                                           unsigned(root_depth)));
            surface_width = width;
            surface_height = height;
        }
        return Pixmap(surface.get());
    }

    OwnedPicture picture_of(Drawable drawable, XRenderPictFormat* format) {
        XRenderPictureAttributes attributes{};
        attributes.subwindow_mode = IncludeInferiors;
        return OwnedPicture(display(), XRenderCreatePicture(display(), drawable, format,
                                                            CPSubwindowMode, &attributes));
    }

    // ---- what covers the marked windows --------------------------------------------------------

    // Where a marked window was shown while a compositing manager ran, until kLinger after it
    // left (unmapped, moved, resized, destroyed): the manager still shows it for a while (its
    // next repaint, a fade), so frames leave that rectangle out too.
    struct Lingering {
        PixelRect rect;  // grown by kShadowMargin, root coordinates
        std::chrono::steady_clock::time_point until;
    };
    std::vector<Lingering> lingering;
    std::vector<StackWindow> shown_marked;  // the marked windows shown in the listing looked at last
    FirstPaints first_paints{connection, [this] { return marked_now(); }};
    // Where marked windows show now or linger, root coordinates.
    OwnedRegion marked_now() const {
        OwnedRegion region = new_region();
        auto add = [&](const PixelRect& r) {
            XRectangle x{short(std::clamp<int64_t>(r.x, -32768, 32767)), short(std::clamp<int64_t>(r.y, -32768, 32767)),
                         (unsigned short)std::min<uint32_t>(r.width, 65535),
                         (unsigned short)std::min<uint32_t>(r.height, 65535)};
            XUnionRectWithRegion(&x, region.get(), region.get());
        };
        for (const auto& w : shown_marked) add(grown_rect(w, composited() ? kShadowMargin : 0));
        for (const auto& l : lingering) add(l.rect);
        return region;
    }
    uint64_t followed_generation = 0;

    // The compositing manager as the current listing of the windows found it (a manager's coming
    // and going, and a new published wallpaper, make a new listing).
    CompositorPaint compositor{connection, atoms};
    bool composited() const { return compositor.running(); }

    static PixelRect grown_rect(const StackWindow& w, uint32_t margin) {
        return {int32_t(w.x - int64_t(margin)), int32_t(w.y - int64_t(margin)), w.width + 2 * margin,
                w.height + 2 * margin};
    }

    // Looks at the compositing manager and the marked windows again when the listing is new, and
    // lets lingering rectangles go once their time is up. Answers whether what the holes show may
    // have changed without an event (a lingering rectangle went, a window counts as painted now):
    // a held picture read before is then read again whole.
    bool follow(const std::vector<StackWindow>& windows) {
        const auto now = std::chrono::steady_clock::now();
        const size_t before = lingering.size();
        std::erase_if(lingering, [&](const Lingering& l) { return l.until <= now; });
        const bool expired = lingering.size() != before;
        // A window that counts as painted from now on shows in the holes without an event.
        const bool trusted = first_paints.expire(now);
        if (followed_generation == stack.generation()) return expired || trusted;
        const bool first = followed_generation == 0;
        followed_generation = stack.generation();
        first_paints.follow(windows, stack.take_mapped(), first, now);
        if (compositor.look()) backdrop.drop();  // a compositing manager would show it (see backdrop.h)
        if (composited()) {
            auto still_shown = [&](const StackWindow& was) {
                return std::any_of(windows.begin(), windows.end(), [&](const StackWindow& w) {
                    return w.frame == was.frame && w.viewable && w.marked && w.x == was.x && w.y == was.y &&
                           w.width == was.width && w.height == was.height;
                });
            };
            for (const auto& was : shown_marked)
                if (!still_shown(was)) lingering.push_back({grown_rect(was, kShadowMargin), now + kLinger});
            // A grabber that has just opened cannot know when a hidden marked window left the
            // screen: it may have been a moment ago.
            if (first)
                for (const auto& w : windows)
                    if (w.marked && !w.viewable) lingering.push_back({grown_rect(w, kShadowMargin), now + kLinger});
        } else {
            lingering.clear();
        }
        shown_marked.clear();
        for (const auto& w : windows)
            if (w.viewable && w.marked) shown_marked.push_back(w);
        return expired || trusted;
    }

    // The rectangles to leave out of the area (root coordinates, clipped to it): the marked
    // windows shown (with their shadows' margin while a compositing manager runs) and the
    // lingering ones.
    std::vector<PixelRect> holes_in(const PixelRect& area, const std::vector<StackWindow>& windows) const {
        std::vector<PixelRect> holes;
        auto add = [&](const PixelRect& r) {
            const int64_t left = std::max<int64_t>(r.x, area.x), top = std::max<int64_t>(r.y, area.y);
            const int64_t right = std::min<int64_t>(int64_t(r.x) + r.width, int64_t(area.x) + area.width);
            const int64_t bottom = std::min<int64_t>(int64_t(r.y) + r.height, int64_t(area.y) + area.height);
            if (right > left && bottom > top)
                holes.push_back({int32_t(left), int32_t(top), uint32_t(right - left), uint32_t(bottom - top)});
        };
        for (const auto& w : windows)
            if (w.viewable && w.marked) add(grown_rect(w, composited() ? kShadowMargin : 0));
        for (const auto& l : lingering) add(l.rect);
        return holes;
    }

    // The area as the screen shows it, with the holes (root coordinates, inside the area) painted
    // over by what lies under the marked windows: the desktop's background and the unmarked
    // windows in stacking order.
    Drawable compose(const PixelRect& area, const std::vector<StackWindow>& windows,
                     const std::vector<PixelRect>& holes_on_screen) {
        ::Display* d = display();
        const Pixmap target = surface_of(area.width, area.height);
        OwnedPicture canvas = picture_of(target, root_format);
        {
            OwnedPicture screen = picture_of(root, root_format);
            XRenderComposite(d, PictOpSrc, screen.get(), None, canvas.get(), area.x, area.y, 0, 0,
                             0, 0, area.width, area.height);
        }
        std::vector<XRectangle> holes;
        holes.reserve(holes_on_screen.size());
        for (const auto& h : holes_on_screen)  // relative to the area: X's 16-bit numbers fit
            holes.push_back(XRectangle{short(h.x - area.x), short(h.y - area.y), (unsigned short)h.width,
                                       (unsigned short)h.height});
        XRenderSetPictureClipRectangles(d, canvas.get(), 0, 0, holes.data(), int(holes.size()));
        paint_background(canvas, area, windows, holes);
        for (const auto& w : windows) {
            if (!w.viewable || w.marked) continue;
            if (std::none_of(holes_on_screen.begin(), holes_on_screen.end(),
                             [&](const PixelRect& h) { return intersects(w, h); }))
                continue;
            Region painted = nullptr;
            if (first_paints.painted_all(w, painted)) {
                paint_window(canvas, w, w.x - area.x, w.y - area.y);
                continue;
            }
            // Only what its program painted, inside the holes.
            const OwnedRegion clip = new_region();
            for (auto& h : holes) XUnionRectWithRegion(&h, clip.get(), clip.get());
            const OwnedRegion moved = new_region();
            XUnionRegion(painted, moved.get(), moved.get());
            XOffsetRegion(moved.get(), w.x - area.x, w.y - area.y);
            XIntersectRegion(clip.get(), moved.get(), clip.get());
            XRenderSetPictureClipRegion(d, canvas.get(), clip.get());
            paint_window(canvas, w, w.x - area.x, w.y - area.y);
            XRenderSetPictureClipRectangles(d, canvas.get(), 0, 0, holes.data(), int(holes.size()));
        }
        return target;
    }

    // What lies under every window, inside the holes (area-relative). Without a compositing
    // manager: the root's background as the server paints it, read through the backdrop. With
    // one: what the manager paints there, the wallpaper it was handed (tiled from the root's
    // corner) or else its own fill colour. Black when none can be read.
    void paint_background(const OwnedPicture& canvas, const PixelRect& area,
                          const std::vector<StackWindow>& windows, const std::vector<XRectangle>& holes) {
        ::Display* d = display();
        if (composited()) {
            if (const auto wallpaper = compositor.wallpaper()) {
                XRenderPictureAttributes attributes{};
                attributes.repeat = RepeatNormal;
                OwnedPicture background(d, XRenderCreatePicture(d, *wallpaper, root_format, CPRepeat,
                                                                &attributes));
                XRenderComposite(d, PictOpSrc, background.get(), None, canvas.get(), area.x, area.y, 0, 0, 0, 0,
                                 area.width, area.height);
                return;
            }
            // Read where no window (nor its shadow, nor a lingering rectangle) comes near.
            constexpr int64_t kClear = 2 * kShadowMargin;
            auto near = [&](int x, int y, int64_t rx, int64_t ry, int64_t rw, int64_t rh) {
                return x >= rx - kClear && x < rx + rw + kClear && y >= ry - kClear && y < ry + rh + kClear;
            };
            const XRenderColor fill = compositor.fill([&](int x, int y) {
                return std::any_of(windows.begin(), windows.end(),
                                   [&](const StackWindow& w) {
                                       return w.viewable && near(x, y, w.x, w.y, w.width, w.height);
                                   }) ||
                       std::any_of(lingering.begin(), lingering.end(), [&](const Lingering& l) {
                           return near(x, y, l.rect.x, l.rect.y, l.rect.width, l.rect.height);
                       });
            });
            XRenderFillRectangle(d, PictOpSrc, canvas.get(), &fill, 0, 0, area.width, area.height);
            return;
        }
        int left = area.width, top = area.height, right = 0, bottom = 0;
        for (const auto& h : holes) {
            left = std::min<int>(left, h.x);
            top = std::min<int>(top, h.y);
            right = std::max<int>(right, h.x + h.width);
            bottom = std::max<int>(bottom, h.y + h.height);
        }
        if (right > left && bottom > top) {
            auto window = backdrop.cover(area.x + left, area.y + top, uint32_t(right - left),
                                         uint32_t(bottom - top));
            if (window) {
                stack.skip(*window);
                OwnedPicture source = picture_of(*window, root_format);
                XRenderComposite(d, PictOpSrc, source.get(), None, canvas.get(), 0, 0, 0, 0, left,
                                 top, uint32_t(right - left), uint32_t(bottom - top));
                return;
            }
        }
        const XRenderColor black = CompositorPaint::black();
        XRenderFillRectangle(d, PictOpSrc, canvas.get(), &black, 0, 0, area.width, area.height);
    }

    void paint_window(const OwnedPicture& canvas, const StackWindow& w, int x, int y) {
        XRenderPictFormat* format = XRenderFindVisualFormat(display(), w.visual);
        if (format == nullptr) return;
        OwnedPicture source = picture_of(w.frame, format);
        const bool translucent = format->type == PictTypeDirect && format->direct.alphaMask != 0;
        XRenderComposite(display(), translucent ? PictOpOver : PictOpSrc, source.get(), None,
                         canvas.get(), 0, 0, 0, 0, x, y, w.width, w.height);
    }

    // A window alone, copied from its own pixels onto the composition surface (over black, for
    // windows with alpha). Not read from the window itself: GetImage refuses a window that
    // reaches past the screen's edge, redirected or not.
    base::Result<MutablePixelView> read_window_pixels(const StackWindow& w) {
        return reader.read(compose_window(w), 0, 0, w.width, w.height);
    }

    Drawable compose_window(const StackWindow& w) {
        const Pixmap target = surface_of(w.width, w.height);
        OwnedPicture canvas = picture_of(target, root_format);
        const XRenderColor black{0, 0, 0, 0xFFFF};
        XRenderFillRectangle(display(), PictOpSrc, canvas.get(), &black, 0, 0, w.width, w.height);
        paint_window(canvas, w, 0, 0);
        // Mapped again or grown while marked windows showed over its place: until its program
        // paints there, those parts hold the screen's pixels as the server copied them, the marked
        // windows' among them. They stay black, as the frames of the window while unmapped.
        Region painted = nullptr;
        if (!first_paints.painted_all(w, painted)) {
            const OwnedRegion unpainted = marked_now();
            XUnionRegion(unpainted.get(), first_paints.suspect(w.frame), unpainted.get());
            XOffsetRegion(unpainted.get(), -w.x, -w.y);
            XSubtractRegion(unpainted.get(), painted, unpainted.get());
            if (!XEmptyRegion(unpainted.get())) {
                XRenderSetPictureClipRegion(display(), canvas.get(), unpainted.get());
                XRenderFillRectangle(display(), PictOpSrc, canvas.get(), &black, 0, 0, w.width, w.height);
            }
        }
        return target;
    }

    // The pixels of one grab at their source size, read at `pts`.
    struct Read {
        MutablePixelView pixels;
        media::MediaTime pts;
    };

    static media::MediaTime now() { return std::chrono::steady_clock::now().time_since_epoch(); }

    // Runs one read until the windows stayed as listed from before its first request to after
    // its reply; after kUnheldAttempts reads that saw a change, once more with the server held.
    template <class Once>
    base::Result<Read> exact(Once&& once) {
        for (int attempt = 0;; ++attempt) {
            std::optional<ServerHold> hold;
            if (attempt == kUnheldAttempts) hold.emplace(display());
            auto read = once();
            if (!read || hold || !stack.changed()) return read;
        }
    }

    base::Result<Read> read_area(const AreaShot& shot) {
        if (shot.area.width == 0 || shot.area.height == 0) return base::fail("empty area");
        auto read = exact([&] { return read_area_once(shot); });
        if (read && shot.cursor && has_cursor_images)
            draw_cursor_now(display(), read->pixels, shot.area.x, shot.area.y);
        return read;
    }

    base::Result<Read> read_area_once(const AreaShot& shot) {
        auto listed = stack.current();
        if (!listed) return std::unexpected(listed.error());
        const auto& windows = **listed;
        follow(windows);
        const PixelRect& a = shot.area;
        const auto holes = holes_in(a, windows);
        if (holes.empty()) backdrop.drop();
        auto pixels = !holes.empty() ? reader.read(compose(a, windows, holes), 0, 0, a.width, a.height)
                                     : reader.read(root, a.x, a.y, a.width, a.height);
        if (!pixels) return std::unexpected(pixels.error());
        return Read{*pixels, now()};
    }

    base::Result<Read> read_window(const WindowShot& shot) {
        window_not_mapped = false;
        auto read = exact([&] { return read_window_once(shot); });
        if (read && !window_not_mapped && shot.cursor && has_cursor_images) {
            // Where the window was when it was read.
            if (auto listed = stack.current()) {
                for (const auto& w : **listed)
                    if (w.client == shot.window_id || w.frame == shot.window_id)
                        draw_cursor_now(display(), read->pixels, w.x, w.y);
            }
        }
        return read;
    }

    // The shot's window as listed now, when it can be read.
    base::Result<StackWindow> window_to_grab(const WindowShot& shot) {
        auto listed = stack.current();
        if (!listed) return std::unexpected(listed.error());
        const auto& windows = **listed;
        // Follows the maps and growth of every window, this one's among them, and where the
        // marked windows are.
        if (follow(windows)) held.valid = false;
        const auto found = std::find_if(windows.begin(), windows.end(), [&](const auto& w) {
            return w.client == shot.window_id || w.frame == shot.window_id;
        });
        if (found == windows.end()) return base::fail("no such window on the screen");
        window_not_mapped = !found->viewable;
        if (window_not_mapped) return base::fail("the window is not mapped");
        return *found;
    }

    base::Result<Read> read_window_once(const WindowShot& shot) {
        auto found = window_to_grab(shot);
        if (!found) return std::unexpected(found.error());
        const StackWindow window = *found;
        if (window.marked) return Read{black(window.width, window.height), now()};
        auto pixels = read_window_pixels(window);
        if (!pixels) return std::unexpected(pixels.error());
        return Read{*pixels, now()};
    }

    // A black picture in the grabber's own memory (a marked window's stand-in).
    MutablePixelView black(uint32_t width, uint32_t height) {
        scratch.assign(size_t(width) * height * 4, 0);
        return {scratch.data(), width, height, width * 4};
    }

    // The pixels read, opaque and at the requested size, in the grabber's own memory.
    base::Result<image::PixelView> view_of(const MutablePixelView& pixels, PixelSize output) {
        make_opaque(pixels);
        if (pixels.width == output.width && pixels.height == output.height)
            return image::PixelView{pixels.data, pixels.width, pixels.height, pixels.stride};
        const uint32_t stride = FrameBuffers::stride_for(output.width);
        scaled.resize(size_t(stride) * output.height);
        const MutablePixelView to{scaled.data(), output.width, output.height, stride};
        if (auto ok = scaler.scale({pixels.data, pixels.width, pixels.height, pixels.stride}, to);
            !ok)
            return std::unexpected(ok.error());
        return image::PixelView{to.data, to.width, to.height, to.stride};
    }

    // The pixels read, opaque and at the requested size, in a frame buffer of their own.
    base::Result<media::VideoFrame> frame_of(const Read& read, PixelSize output) {
        const uint32_t stride = FrameBuffers::stride_for(output.width);
        auto buffer = buffers->take(size_t(stride) * output.height);
        if (!buffer) return base::fail("out of memory for a ", std::to_string(output.width), "x",
                                       std::to_string(output.height), " frame");
        auto* target = const_cast<uint8_t*>(buffer.get());
        const MutablePixelView& pixels = read.pixels;
        if (pixels.width == output.width && pixels.height == output.height) {
            copy_opaque(pixels, target, stride);  // one pass: no separate opaque pass
        } else {
            make_opaque(pixels);
            const MutablePixelView to{target, output.width, output.height, stride};
            if (auto ok =
                    scaler.scale({pixels.data, pixels.width, pixels.height, pixels.stride}, to);
                !ok)
                return std::unexpected(ok.error());
        }
        return media::VideoFrame{output.width, output.height, stride, std::move(buffer),
                                 read.pts};
    }

    // Runs one grab with X errors trapped. A window that goes away halfway fails the grab with
    // an X error; the grab is then tried once more on a fresh view of the windows. A grab whose
    // every request is followed by one with a reply (`answered`) has had all its errors by then:
    // no round trip is added to collect them.
    template <class Grab>
    auto trapped(const std::string& what, PixelSize output, Grab&& grab, bool answered = false)
        -> decltype(grab()) {
        if (output.width == 0 || output.height == 0)
            return base::fail(what, ": empty output size");
        decltype(grab()) result = base::fail(what, ": not grabbed");
        for (int attempt = 0; attempt < 2; ++attempt) {
            x11::ErrorTrap trap(connection);
            result = grab();
            if (auto ok = answered ? trap.take(what) : trap.check(what); !ok)
                result = std::unexpected(ok.error());
            else if (!result) result = base::fail(what, ": ", result.error());
            if (result || connection.lost()) break;
            stack.invalidate();
        }
        return result;
    }

    template <class Out, class Shot, class Convert>
    base::Result<Out> shoot(const Shot& shot, Convert&& convert) {
        return trapped(what(shot), shot.output, [&]() -> base::Result<Out> {
            auto read = read_shot(shot);
            if (!read) return std::unexpected(read.error());
            return convert(*read);
        });
    }
    base::Result<Read> read_shot(const AreaShot& shot) { return read_area(shot); }
    base::Result<Read> read_shot(const WindowShot& shot) { return read_window(shot); }
    static std::string what(const AreaShot& shot) { return "grab area " + area_text(shot.area); }
    static std::string what(const WindowShot& shot) {
        return "grab window " + std::to_string(shot.window_id);
    }

    template <class Shot>
    GrabResult frame(const Shot& shot) {
        window_not_mapped = false;
        auto frame = shoot<media::VideoFrame>(shot, [&](const Read& r) { return frame_of(r, shot.output); });
        if (frame) return std::move(*frame);
        return std::unexpected(
            GrabError{window_not_mapped ? GrabFailure::WindowNotMapped : GrabFailure::Failed, std::move(frame.error())});
    }
    // ---- grabs of what changed ----------------------------------------------------------------

    // The picture the last changes grab made: opaque, at its source size, without the pointer.
    struct Held {
        std::string key;  // what it shows: the shot's text
        uint64_t generation = 0;  // of the window listing it was read under
        uint32_t width = 0, height = 0;
        // Not a vector: a new size is always written over in full, and clearing a full screen's
        // pixels first would be a pass over megabytes for nothing.
        media::PixelMemory pixels;
        size_t bytes = 0;
        std::optional<CursorMark> cursor;  // the pointer as the last frame showed it
        bool valid = false;
        MutablePixelView view() { return {pixels.get(), width, height, width * 4}; }
        // False when memory runs out.
        bool resize_for_overwrite(size_t size) {
            if (size == bytes && pixels) return true;
            pixels = media::allocate_pixels(size);
            bytes = pixels ? size : 0;
            return bool(pixels);
        }
    } held;
    std::optional<x11::Damage> damage;  // of the drawable the last changes grab read
    bool damage_missing = false;        // the server has no DAMAGE: every grab reads it all
    uint64_t events_mark = 0;  // the telling events seen when the damage was last taken
    bool marked_in_area = false;  // the last area read had holes in it
    // Damage watches of the windows that show in the holes (and, under a compositing manager, of
    // every unmarked window in the area: those beside the holes change nothing in them).
    struct Beneath {
        x11::Damage damage;
        bool in_holes = false;
    };
    std::unordered_map<::Window, Beneath> beneath;
    bool beneath_followed = false;  // every window in the holes is watched
    uint64_t holes_mark = 0;        // the events seen when the holes were last read
    // Whether events tell of every change to what the last changes grab showed.
    bool followed_by_events = false;
    std::optional<bool> pointer_watched;  // asked for once, on the first grab with the pointer

    // The parts of `drawable` changed since its last grab, clipped to width x height from
    // (x, y) and moved to that origin; none when they are unknown (no DAMAGE, a new drawable).
    std::optional<std::vector<x11::DamagedRect>> damaged(Drawable drawable, int x, int y, uint32_t width,
                                                         uint32_t height) {
        if (damage_missing) return std::nullopt;
        if (!damage || damage->drawable() != drawable) {
            damage.reset();
            damage = x11::Damage::watch(connection, drawable,
                                        drawable == root ? x11::Damage::Reports::NewAreas
                                                         : x11::Damage::Reports::FirstChange);
            damage_missing = !damage && drawable == root;
            events_mark = telling_events();
            return std::nullopt;  // what changed before the watch is not known
        }
        auto rects = damage->take();
        // Whatever the server reports after this take may be a change the take missed.
        events_mark = telling_events();
        if (!rects) return std::nullopt;
        std::vector<x11::DamagedRect> inside;
        for (const auto& r : *rects) {
            const int64_t left = std::max<int64_t>(r.x, x), top = std::max<int64_t>(r.y, y);
            const int64_t right = std::min<int64_t>(int64_t(r.x) + r.width, int64_t(x) + width);
            const int64_t bottom = std::min<int64_t>(int64_t(r.y) + r.height, int64_t(y) + height);
            if (right > left && bottom > top)
                inside.push_back({int32_t(left - x), int32_t(top - y), uint32_t(right - left), uint32_t(bottom - top)});
        }
        return inside;
    }

    // Root damage that cannot change the last area grab's picture: wholly outside the area, or
    // where it meets the area wholly inside one of the holes (a marked window painting itself, a
    // camera picture). The root's watch reports the rectangle of each change it did not hold yet,
    // so such damage sends one event after a take and then nothing until the next one; counted
    // apart, it wakes no still capture.
    //
    // A compositing manager repaints the screen in boxes of its own: a marked window's picture
    // and a change elsewhere on the screen make one box that spans the area between them, whose
    // pixels it paints again unchanged. While one runs, with marked windows in the area and every
    // unmarked window there watched, root damage is quiet too when nothing else told of a change
    // (a window's damage or any window event, the root's properties) for kLinger: whatever the
    // manager shows in the area follows from the windows' pixels and such events, and its effects
    // (a fade, a shadow) end within that time.
    std::optional<PixelRect> quiet_area;
    std::vector<PixelRect> quiet_holes;
    bool quiet_unless_told = false;
    std::chrono::steady_clock::time_point last_told;
    uint64_t quiet_damage = 0;
    uint64_t blind_to_holes = 0;  // damage of the root and of windows beside the holes, counted so far
    int damage_event_base = -1;

    void heard(const XEvent& event) {
        const auto now = std::chrono::steady_clock::now();
        const bool damage_report = damage_event_base >= 0 && event.type == damage_event_base + XDamageNotify;
        const auto& report = reinterpret_cast<const XDamageNotifyEvent&>(event);
        if (damage_report && (report.drawable == root || beside_holes(report.damage))) ++blind_to_holes;
        if (!damage_report || !damage || report.damage != damage->id()) {
            last_told = now;
            first_paints.heard(event, now);
            return;
        }
        if (!quiet_area) return;
        const bool settled = quiet_unless_told && now - last_told >= kLinger;
        if (settled || quiet_where(report.area)) ++quiet_damage;
    }

    bool quiet_where(const XRectangle& r) const {
        const PixelRect& a = *quiet_area;
        const int64_t left = std::max<int64_t>(r.x, a.x), top = std::max<int64_t>(r.y, a.y);
        const int64_t right = std::min<int64_t>(int64_t(r.x) + r.width, int64_t(a.x) + a.width);
        const int64_t bottom = std::min<int64_t>(int64_t(r.y) + r.height, int64_t(a.y) + a.height);
        const bool outside = right <= left || bottom <= top;
        const bool hidden = std::any_of(quiet_holes.begin(), quiet_holes.end(), [&](const PixelRect& h) {
            return left >= h.x && top >= h.y && right <= int64_t(h.x) + h.width && bottom <= int64_t(h.y) + h.height;
        });
        return outside || hidden;
    }

    bool beside_holes(XID watch) const {
        return std::any_of(beneath.begin(), beneath.end(), [&](const auto& entry) {
            return !entry.second.in_holes && entry.second.damage.id() == watch;
        });
    }

    // The events that may change what the last changes grab showed, counted so far.
    uint64_t telling_events() {
        const uint64_t all = stack.events_seen();  // hands the queued ones to heard() first
        return all - quiet_damage;
    }

    // Whether the held picture is the one of `key`, read under the current window listing.
    bool holds(const std::string& key, uint32_t width, uint32_t height) const {
        return held.valid && held.key == key && held.width == width && held.height == height &&
               held.generation == stack.generation();
    }

    // Brings the held picture of `key` up to date from width x height of `source` at (x, y):
    // everything when it held something else or `parts` are unknown, else the box around
    // `parts`. Answers whether its pixels changed.
    base::Result<bool> refresh(const std::string& key, Drawable source, int x, int y, uint32_t width,
                               uint32_t height, const std::optional<std::vector<x11::DamagedRect>>& parts) {
        const bool same = holds(key, width, height);
        int32_t left = 0, top = 0, right = int32_t(width), bottom = int32_t(height);
        if (same && parts) {
            if (parts->empty()) return false;
            left = right, top = bottom, right = 0, bottom = 0;
            for (const auto& r : *parts) {
                left = std::min(left, r.x);
                top = std::min(top, r.y);
                right = std::max(right, r.x + int32_t(r.width));
                bottom = std::max(bottom, r.y + int32_t(r.height));
            }
        }
        auto pixels = reader.read(source, x + left, y + top, uint32_t(right - left), uint32_t(bottom - top));
        if (!pixels) return std::unexpected(pixels.error());
        if (!same) {
            held.valid = false;
            held.key = key;
            held.width = width;
            held.height = height;
            // The read above covers all of it.
            if (!held.resize_for_overwrite(size_t(width) * height * 4)) return out_of_memory(width, height);
        }
        // A new picture is taken whole, without comparing it with what the buffer held before.
        bool changed = true;
        if (same) changed = copy_changes(*pixels, held.view(), uint32_t(left), uint32_t(top));
        else copy_opaque(*pixels, held.pixels.get(), width * 4);
        held.generation = stack.generation();
        held.valid = true;
        return changed;
    }

    // The holes (root coordinates) as parts of the area to read: what lies under them comes from
    // the windows' own pixels, whose changes the screen's damage does not show while they are
    // covered, so those parts are read for every frame.
    static void add_holes(std::vector<x11::DamagedRect>& parts, const std::vector<PixelRect>& holes,
                          const PixelRect& a) {
        for (const auto& h : holes) parts.push_back({h.x - a.x, h.y - a.y, h.width, h.height});
    }

    // Leaves out the parts wholly inside a hole (area-relative parts, holes in root coordinates).
    static void drop_inside(std::vector<x11::DamagedRect>& parts, const std::vector<PixelRect>& holes,
                            const PixelRect& a) {
        std::erase_if(parts, [&](const x11::DamagedRect& r) {
            return std::any_of(holes.begin(), holes.end(), [&](const PixelRect& h) {
                const int64_t x = int64_t(r.x) + a.x, y = int64_t(r.y) + a.y;
                return x >= h.x && y >= h.y && x + r.width <= int64_t(h.x) + h.width &&
                       y + r.height <= int64_t(h.y) + h.height;
            });
        });
    }

    // The unmarked windows that show in the holes, each with a damage watch: a still screen with a
    // marked window on it then waits for their changes like for the screen's, rather than
    // composing again every frame. While a compositing manager runs, every unmarked window in the
    // area is watched (see heard). False when one cannot be watched (no DAMAGE).
    bool watch_beneath(const std::vector<StackWindow>& windows, const std::vector<PixelRect>& holes,
                       const PixelRect& area) {
        std::unordered_map<::Window, bool> wanted;  // and whether it shows in the holes
        for (const auto& w : windows) {
            if (!w.viewable || w.marked) continue;
            const bool in_holes =
                std::any_of(holes.begin(), holes.end(), [&](const PixelRect& h) { return intersects(w, h); });
            if (in_holes || (composited() && intersects(w, area))) wanted.emplace(w.frame, in_holes);
        }
        std::erase_if(beneath, [&](const auto& entry) { return !wanted.contains(entry.first); });
        bool all = true;
        for (const auto& [frame, in_holes] : wanted) {
            auto found = beneath.find(frame);
            if (found == beneath.end()) {
                auto watch = x11::Damage::watch(connection, frame);
                if (!watch) {
                    all = false;
                    continue;
                }
                found = beneath.emplace(frame, Beneath{std::move(*watch)}).first;
            }
            found->second.in_holes = in_holes;
            // Emptied after the screen's damage was taken: a change from here on sends an event.
            found->second.damage.clear();
        }
        return all;
    }

    // One changes read of an area: the damage is taken before the windows are listed and the
    // pixels read, so a change made meanwhile is read now or reported by the next take.
    base::Result<bool> refresh_area_once(const AreaShot& shot) {
        const PixelRect& a = shot.area;
        auto parts = damaged(root, a.x, a.y, a.width, a.height);
        auto listed = stack.current();
        if (!listed) return std::unexpected(listed.error());
        const auto& windows = **listed;
        if (follow(windows)) held.valid = false;  // a rectangle left out until now is read again
        const auto holes = holes_in(a, windows);
        marked_in_area = !holes.empty();
        quiet_area = a;
        quiet_holes = holes;
        if (holes.empty()) {
            quiet_unless_told = false;
            beneath.clear();
            backdrop.drop();  // nothing of ours stays on the screen (the root may change later)
            return refresh(what(shot), root, a.x, a.y, a.width, a.height, parts);
        }
        beneath_followed = watch_beneath(windows, holes, a);
        quiet_unless_told = composited() && beneath_followed;
        // No event since the holes were last read but the screen's damage and that of windows
        // beside them (no damage beneath them, no window change): they show what they showed, and
        // are not composed again. The screen's damage inside them is the marked windows' own
        // painting (a camera picture), which changes nothing beneath.
        const uint64_t events = stack.events_seen() - blind_to_holes;
        const bool holes_quiet = beneath_followed && holds(what(shot), a.width, a.height) && events == holes_mark;
        // Noted before the holes are read: whatever comes during the read is read again next time.
        holes_mark = events;
        if (parts && beneath_followed) drop_inside(*parts, holes, a);
        if (parts && !holes_quiet) add_holes(*parts, holes, a);
        if (parts && parts->empty() && holds(what(shot), a.width, a.height)) return false;
        return refresh(what(shot), compose(a, windows, holes), 0, 0, a.width, a.height, parts);
    }

    base::Result<bool> refresh_window_once(const WindowShot& shot, PixelRect& where) {
        auto found = window_to_grab(shot);
        if (!found) return std::unexpected(found.error());
        const StackWindow window = *found;
        where = {window.x, window.y, window.width, window.height};
        quiet_area.reset();
        quiet_unless_told = false;
        if (window.marked) {
            held.valid = false;  // black, never compared
            held.key = what(shot);
            held.width = window.width;
            held.height = window.height;
            if (!held.resize_for_overwrite(size_t(window.width) * window.height * 4))
                return out_of_memory(window.width, window.height);
            std::fill_n(held.pixels.get(), held.bytes, uint8_t(0));
            held.generation = stack.generation();
            held.valid = true;
            return true;
        }
        auto parts = damaged(window.frame, 0, 0, window.width, window.height);
        if (parts && parts->empty() && holds(what(shot), window.width, window.height)) return false;
        return refresh(what(shot), compose_window(window), 0, 0, window.width, window.height, parts);
    }

    static base::Result<bool> out_of_memory(uint32_t width, uint32_t height) {
        return base::fail("out of memory for a ", std::to_string(width), "x", std::to_string(height), " picture");
    }

    // The frame of the held picture with the pointer drawn in, at the output size.
    base::Result<media::VideoFrame> frame_of_held(PixelSize output, const XFixesCursorImage* cursor,
                                                  const PixelRect& where) {
        const uint32_t stride = FrameBuffers::stride_for(output.width);
        auto buffer = buffers->take(size_t(stride) * output.height);
        if (!buffer) return base::fail("out of memory for a ", std::to_string(output.width), "x",
                                       std::to_string(output.height), " frame");
        auto* target = const_cast<uint8_t*>(buffer.get());
        const bool scaled_down = held.width != output.width || held.height != output.height;
        MutablePixelView drawn{target, held.width, held.height, stride};
        if (scaled_down) {
            scratch.resize(held.bytes);
            drawn = {scratch.data(), held.width, held.height, held.width * 4};
        }
        for (uint32_t y = 0; y < held.height; ++y)
            std::memcpy(drawn.data + size_t(y) * drawn.stride, held.pixels.get() + size_t(y) * held.width * 4,
                        size_t(held.width) * 4);
        draw_cursor(cursor, drawn, where.x, where.y);
        if (scaled_down) {
            const MutablePixelView to{target, output.width, output.height, stride};
            if (auto ok = scaler.scale({drawn.data, drawn.width, drawn.height, drawn.stride}, to); !ok)
                return std::unexpected(ok.error());
        }
        return media::VideoFrame{output.width, output.height, stride, std::move(buffer), now()};
    }

    template <class Shot>
    ChangeResult changes(const Shot& shot) {
        window_not_mapped = false;
        followed_by_events = false;
        marked_in_area = false;
        if (shot.cursor && has_cursor_images && !pointer_watched) pointer_watched = x11::watch_pointer(connection);
        PixelRect where;
        auto changed = trapped(what(shot), shot.output, [&]() -> base::Result<bool> {
            if constexpr (std::is_same_v<Shot, AreaShot>) {
                if (shot.area.width == 0 || shot.area.height == 0) return base::fail("empty area");
                where = shot.area;
                return exact_changes([&] { return refresh_area_once(shot); });
            } else {
                return exact_changes([&] { return refresh_window_once(shot, where); });
            }
        }, true);  // damage is fetched, pixels are read: each ends in a reply
        if (!changed) {
            held.valid = false;
            return std::unexpected(GrabError{window_not_mapped ? GrabFailure::WindowNotMapped : GrabFailure::Failed,
                                             std::move(changed.error())});
        }
        followed_by_events = damage && (!marked_in_area || beneath_followed) &&
                             (!shot.cursor || !has_cursor_images || *pointer_watched);
        CursorImage cursor;
        if (shot.cursor && has_cursor_images) cursor.reset(XFixesGetCursorImage(display()));
        const auto mark = mark_of(cursor.get());
        const bool pointer_moved = mark != held.cursor && (overlaps(mark, where) || overlaps(held.cursor, where));
        if (!*changed && !pointer_moved) return std::optional<media::VideoFrame>{};
        auto frame = frame_of_held(shot.output, overlaps(mark, where) ? cursor.get() : nullptr, where);
        if (!frame) return std::unexpected(GrabError{GrabFailure::Failed, what(shot) + ": " + frame.error()});
        held.cursor = mark;
        return std::optional<media::VideoFrame>(std::move(*frame));
    }

    // exact() for a changes read: a read that saw the windows change is made again in full (the
    // new listing starts a new generation).
    template <class Once>
    base::Result<bool> exact_changes(Once&& once) {
        bool changed = false;
        for (int attempt = 0;; ++attempt) {
            std::optional<ServerHold> hold;
            if (attempt == kUnheldAttempts) hold.emplace(display());
            auto read = once();
            if (!read) return read;
            changed |= *read;
            if (hold || !stack.changed()) return changed;
        }
    }

    bool wait_for_change(std::chrono::steady_clock::time_point until, int wake_fd) {
        if (!followed_by_events || connection.lost()) return true;
        ::Display* d = display();
        for (;;) {
            if (telling_events() != events_mark) return true;
            XFlush(d);
            const auto left = until - std::chrono::steady_clock::now();
            if (left <= decltype(left)::zero()) return false;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            const timespec timeout{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
            pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_fd, POLLIN, 0}};
            const int ready = ::ppoll(fds, wake_fd >= 0 ? 2 : 1, &timeout, nullptr);
            if (ready < 0 && errno != EINTR) return true;
            if (wake_fd >= 0 && fds[1].revents != 0) return false;
            if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return true;  // the grab tells why
        }
    }

    template <class Shot>
    base::Result<image::PixelView> view(const Shot& shot) {
        return shoot<image::PixelView>(
            shot, [&](const Read& r) { return view_of(r.pixels, shot.output); });
    }
};

base::Result<FrameGrabber> FrameGrabber::open(Grabs grabs) {
    auto connection = x11::Connection::open();
    if (!connection) return std::unexpected(connection.error());
    if (auto kept = redirect_keeper().ensure(DisplayString(connection->display())); !kept)
        return std::unexpected(kept.error());
    int event_base = 0;
    int error_base = 0;
    if (!XRenderQueryExtension(connection->display(), &event_base, &error_base))
        return base::fail("prepare capture: the X server has no RENDER extension");
    auto state = std::make_unique<State>(std::move(*connection), grabs);
    if (state->root_format == nullptr)
        return base::fail("prepare capture: the screen's visual has no RENDER format");
    return FrameGrabber(std::move(state));
}

FrameGrabber::FrameGrabber(std::unique_ptr<State> state) : state_(std::move(state)) {}
FrameGrabber::FrameGrabber(FrameGrabber&&) noexcept = default;
FrameGrabber& FrameGrabber::operator=(FrameGrabber&&) noexcept = default;
FrameGrabber::~FrameGrabber() = default;

GrabResult FrameGrabber::grab(const AreaShot& shot) {
    return state_->frame(shot);
}

GrabResult FrameGrabber::grab(const WindowShot& shot) {
    return state_->frame(shot);
}

ChangeResult FrameGrabber::grab_changes(const AreaShot& shot) {
    return state_->changes(shot);
}

ChangeResult FrameGrabber::grab_changes(const WindowShot& shot) {
    return state_->changes(shot);
}

bool FrameGrabber::wait_for_change(std::chrono::steady_clock::time_point until, int wake_fd) {
    return state_->wait_for_change(until, wake_fd);
}

base::Result<image::PixelView> FrameGrabber::grab_view(const AreaShot& shot) {
    return state_->view(shot);
}

base::Result<image::PixelView> FrameGrabber::grab_view(const WindowShot& shot) {
    return state_->view(shot);
}

}  // namespace platform::capture
