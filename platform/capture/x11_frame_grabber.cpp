// The frame grabber composed of its pieces: the window listing followed through X events
// (x11/window_stack.h), where marked windows are left out (x11_marked_holes.h), what lies beneath
// them (x11_composer.h, x11_compositor_paint.h, x11_first_paints.h), reads that show the windows
// as listed (x11_exact_reads.h), and for grabs of what changed the server's reports of changes
// (x11_change_watch.h, x11_changed_parts.h) and the picture kept to compare with
// (held_picture.h); frames are made by grabbed_frames.h.
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/capture/frame_grabber.h"
#include "platform/capture/grabbed_frames.h"
#include "platform/capture/held_picture.h"
#include "platform/capture/x11_change_watch.h"
#include "platform/capture/x11_changed_parts.h"
#include "platform/capture/x11_composer.h"
#include "platform/capture/x11_cursor.h"
#include "platform/capture/x11_exact_reads.h"
#include "platform/capture/x11_first_paints.h"
#include "platform/capture/x11_marked_holes.h"
#include "platform/capture/x11_redirection.h"
#include "platform/x11/backdrop.h"
#include "platform/x11/connection.h"
#include "platform/x11/image_reader.h"
#include "platform/x11/pointer_watch.h"
#include "platform/x11/window_stack.h"
#include "platform/x11/xlib.h"

namespace platform::capture {

namespace {

using image::MutablePixelView;
using x11::StackWindow;

std::string what(const AreaShot& shot) {
    const PixelRect& r = shot.area;
    return "grab area " + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}
std::string what(const WindowShot& shot) { return "grab window " + std::to_string(shot.window_id); }

bool is_shot_window(const StackWindow& w, const WindowShot& shot) {
    return w.client == shot.window_id || w.frame == shot.window_id;
}

}  // namespace

struct FrameGrabber::State {
    x11::Connection connection;
    x11::Atoms atoms;
    bool has_cursor_images = false;
    x11::WindowStack stack;
    x11::Backdrop backdrop;
    x11::ImageReader reader;
    FrameMaker frames;
    CompositorPaint compositor{connection, atoms};
    MarkedWindows marked;
    FirstPaints first_paints{connection, [this] { return marked_region(marked, composited()); }};
    Composer composer{connection, stack, backdrop, compositor, first_paints};
    ChangeWatch watch{connection, stack};
    HeldPicture held;
    uint64_t followed_generation = 0;
    bool window_not_mapped = false;  // what made the last window read fail, for its GrabError
    bool marked_in_area = false;     // the last area read had holes in it
    // Whether events tell of every change to what the last changes grab showed.
    bool followed_by_events = false;
    std::optional<bool> pointer_watched;  // asked for once, on the first grab with the pointer

    State(x11::Connection c, Grabs grabs)
        : connection(std::move(c)),
          atoms(x11::Atoms::intern(connection.display())),
          stack(connection, atoms),
          backdrop(connection, atoms),
          reader(connection, grabs == Grabs::Stream ? x11::Reads::Repeated : x11::Reads::MaybeOnce) {
        int event_base = 0;
        int error_base = 0;
        has_cursor_images = XFixesQueryExtension(display(), &event_base, &error_base);
        stack.listen([this](const XEvent& event) {
            const auto now = std::chrono::steady_clock::now();
            if (watch.heard(event, now)) first_paints.heard(event, now);
        });
    }

    ::Display* display() const { return connection.display(); }
    bool composited() const { return compositor.running(); }
    ::Window root() const { return DefaultRootWindow(display()); }

    // Looks at the compositing manager and the marked windows again when the listing is new, and
    // lets lingering rectangles go once their time is up. Answers whether what the holes show may
    // have changed without an event (a lingering rectangle went, a window counts as painted now):
    // a held picture read before is then read again whole.
    bool follow(const std::vector<StackWindow>& windows) {
        const auto now = std::chrono::steady_clock::now();
        const bool expired = let_go(marked, now);
        // A window that counts as painted from now on shows in the holes without an event.
        const bool trusted = first_paints.expire(now);
        if (followed_generation == stack.generation()) return expired || trusted;
        const bool first = followed_generation == 0;
        followed_generation = stack.generation();
        first_paints.follow(windows, stack.take_mapped(), first, now);
        if (compositor.look()) backdrop.drop();  // a compositing manager would show it (see backdrop.h)
        follow_marked(marked, windows, composited(), first, now);
        return expired || trusted;
    }

    // ---- whole grabs ---------------------------------------------------------------------------

    // The pixels of one grab at their source size, read at `pts`.
    struct Read {
        MutablePixelView pixels;
        media::MediaTime pts;
    };

    base::Result<Read> read_area(const AreaShot& shot) {
        if (shot.area.width == 0 || shot.area.height == 0) return base::fail("empty area");
        auto read = read_exactly(display(), stack, [&] { return read_area_once(shot); });
        if (read && shot.cursor && has_cursor_images) draw_cursor_now(display(), read->pixels, shot.area.x, shot.area.y);
        return read;
    }

    base::Result<Read> read_area_once(const AreaShot& shot) {
        auto listed = stack.current();
        if (!listed) return std::unexpected(listed.error());
        const auto& windows = **listed;
        follow(windows);
        const PixelRect& a = shot.area;
        const auto holes = holes_in(a, windows, marked, composited());
        if (holes.empty()) backdrop.drop();
        auto pixels = !holes.empty() ? reader.read(composer.area(a, windows, holes, marked), 0, 0, a.width, a.height)
                                     : reader.read(root(), a.x, a.y, a.width, a.height);
        if (!pixels) return std::unexpected(pixels.error());
        return Read{*pixels, FrameMaker::now()};
    }

    base::Result<Read> read_window(const WindowShot& shot) {
        window_not_mapped = false;
        auto read = read_exactly(display(), stack, [&] { return read_window_once(shot); });
        if (read && !window_not_mapped && shot.cursor && has_cursor_images) {
            // Where the window was when it was read.
            if (auto listed = stack.current()) {
                for (const auto& w : **listed)
                    if (is_shot_window(w, shot)) draw_cursor_now(display(), read->pixels, w.x, w.y);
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
        const auto found =
            std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return is_shot_window(w, shot); });
        if (found == windows.end()) return base::fail("no such window on the screen");
        window_not_mapped = !found->viewable;
        if (window_not_mapped) return base::fail("the window is not mapped");
        return *found;
    }

    base::Result<Read> read_window_once(const WindowShot& shot) {
        auto found = window_to_grab(shot);
        if (!found) return std::unexpected(found.error());
        const StackWindow& w = *found;
        if (w.marked) return Read{frames.black(w.width, w.height), FrameMaker::now()};
        auto pixels = reader.read(composer.window(w, marked), 0, 0, w.width, w.height);
        if (!pixels) return std::unexpected(pixels.error());
        return Read{*pixels, FrameMaker::now()};
    }

    template <class Out, class Shot, class Convert>
    base::Result<Out> shoot(const Shot& shot, Convert&& convert) {
        return with_errors_trapped(connection, stack, what(shot), shot.output, [&]() -> base::Result<Out> {
            auto read = read_shot(shot);
            if (!read) return std::unexpected(read.error());
            return convert(*read);
        });
    }
    base::Result<Read> read_shot(const AreaShot& shot) { return read_area(shot); }
    base::Result<Read> read_shot(const WindowShot& shot) { return read_window(shot); }

    template <class Shot>
    GrabResult frame(const Shot& shot) {
        window_not_mapped = false;
        auto frame = shoot<media::VideoFrame>(
            shot, [&](const Read& r) { return frames.frame(r.pixels, shot.output, r.pts); });
        if (frame) return std::move(*frame);
        return std::unexpected(failure(std::move(frame.error())));
    }

    template <class Shot>
    base::Result<image::PixelView> view(const Shot& shot) {
        return shoot<image::PixelView>(shot, [&](const Read& r) { return frames.view(r.pixels, shot.output); });
    }

    GrabError failure(std::string message) const {
        return {window_not_mapped ? GrabFailure::WindowNotMapped : GrabFailure::Failed, std::move(message)};
    }

    // ---- grabs of what changed -------------------------------------------------------------------

    HeldKey key_of(const std::string& shot, uint32_t width, uint32_t height) const {
        return {shot, width, height, stack.generation()};
    }

    // Brings the held picture up to date from `source` (the picture's origin at `origin` in it):
    // the box around `parts` when it held this picture, else all of it. Answers whether its pixels
    // changed.
    base::Result<bool> refresh(const HeldKey& key, Drawable source, int origin_x, int origin_y,
                               const std::optional<std::vector<x11::DamagedRect>>& parts) {
        const auto part = held.part_to_read(key, parts);
        if (!part) return false;
        auto pixels = reader.read(source, origin_x + part->x, origin_y + part->y, part->width, part->height);
        if (!pixels) return std::unexpected(pixels.error());
        return held.take(key, *pixels, *part);
    }

    // One changes read of an area: the damage is taken before the windows are listed and the
    // pixels read, so a change made meanwhile is read now or reported by the next take.
    base::Result<bool> refresh_area_once(const AreaShot& shot) {
        const PixelRect& a = shot.area;
        auto parts = watch.damaged(root(), a);
        auto listed = stack.current();
        if (!listed) return std::unexpected(listed.error());
        const auto& windows = **listed;
        if (follow(windows)) held.valid = false;  // a rectangle left out until now is read again
        const auto holes = holes_in(a, windows, marked, composited());
        marked_in_area = !holes.empty();
        watch.area_read(a, holes);
        if (holes.empty()) {
            watch.no_holes();
            backdrop.drop();  // nothing of ours stays on the screen (the root may change later)
            return refresh(key_of(what(shot), a.width, a.height), root(), a.x, a.y, parts);
        }
        const bool beneath_watched = watch.watch_beneath(windows, holes, a, composited());
        // No event since the holes were last read but the screen's damage and that of windows
        // beside them: they show what they showed, and are not composed again.
        const bool told = !watch.nothing_told_beneath();
        const HeldKey key = key_of(what(shot), a.width, a.height);
        const bool beneath_quiet = beneath_watched && held.holds(key) && !told;
        if (parts) parts_to_read(*parts, holes, a, beneath_watched, beneath_quiet);
        if (parts && parts->empty() && held.holds(key)) return false;
        return refresh(key, composer.area(a, windows, holes, marked), 0, 0, parts);
    }

    base::Result<bool> refresh_window_once(const WindowShot& shot, PixelRect& where) {
        auto found = window_to_grab(shot);
        if (!found) return std::unexpected(found.error());
        const StackWindow w = *found;
        where = {w.x, w.y, w.width, w.height};
        watch.window_read();
        const HeldKey key = key_of(what(shot), w.width, w.height);
        if (w.marked) {
            if (auto ok = held.take_black(key); !ok) return std::unexpected(ok.error());
            return true;
        }
        auto parts = watch.damaged(w.frame, {0, 0, w.width, w.height});
        if (parts && parts->empty() && held.holds(key)) return false;
        return refresh(key, composer.window(w, marked), 0, 0, parts);
    }

    template <class Shot>
    ChangeResult changes(const Shot& shot) {
        window_not_mapped = false;
        followed_by_events = false;
        marked_in_area = false;
        if (shot.cursor && has_cursor_images && !pointer_watched) pointer_watched = x11::watch_pointer(connection);
        PixelRect where;
        auto changed = with_errors_trapped(connection, stack, what(shot), shot.output, [&]() -> base::Result<bool> {
            if constexpr (std::is_same_v<Shot, AreaShot>) {
                if (shot.area.width == 0 || shot.area.height == 0) return base::fail("empty area");
                where = shot.area;
                return read_changes_exactly(display(), stack, [&] { return refresh_area_once(shot); });
            } else {
                return read_changes_exactly(display(), stack, [&] { return refresh_window_once(shot, where); });
            }
        }, true);  // damage is fetched, pixels are read: each ends in a reply
        if (!changed) {
            held.valid = false;
            return std::unexpected(failure(std::move(changed.error())));
        }
        followed_by_events = watch.watching() && (!marked_in_area || watch.beneath_watched()) &&
                             (!shot.cursor || !has_cursor_images || *pointer_watched);
        CursorImage cursor;
        if (shot.cursor && has_cursor_images) cursor.reset(XFixesGetCursorImage(display()));
        const auto mark = mark_of(cursor.get());
        const bool pointer_moved = mark != held.cursor && (overlaps(mark, where) || overlaps(held.cursor, where));
        if (!*changed && !pointer_moved) return std::optional<media::VideoFrame>{};
        auto frame = frames.frame_with_pointer(held.view(), shot.output, overlaps(mark, where) ? cursor.get() : nullptr,
                                               where);
        if (!frame) return std::unexpected(GrabError{GrabFailure::Failed, what(shot) + ": " + frame.error()});
        held.cursor = mark;
        return std::optional<media::VideoFrame>(std::move(*frame));
    }

    bool wait_for_change(std::chrono::steady_clock::time_point until, int wake_fd) {
        if (!followed_by_events || connection.lost()) return true;
        return watch.wait(until, wake_fd);
    }
};

base::Result<FrameGrabber> FrameGrabber::open(Grabs grabs) {
    auto connection = x11::Connection::open();
    if (!connection) return std::unexpected(connection.error());
    if (auto kept = keep_windows_redirected(DisplayString(connection->display())); !kept)
        return std::unexpected(kept.error());
    int event_base = 0;
    int error_base = 0;
    if (!XRenderQueryExtension(connection->display(), &event_base, &error_base))
        return base::fail("prepare capture: the X server has no RENDER extension");
    auto state = std::make_unique<State>(std::move(*connection), grabs);
    if (state->composer.root_format() == nullptr)
        return base::fail("prepare capture: the screen's visual has no RENDER format");
    return FrameGrabber(std::move(state));
}

FrameGrabber::FrameGrabber(std::unique_ptr<State> state) : state_(std::move(state)) {}
FrameGrabber::FrameGrabber(FrameGrabber&&) noexcept = default;
FrameGrabber& FrameGrabber::operator=(FrameGrabber&&) noexcept = default;
FrameGrabber::~FrameGrabber() = default;

GrabResult FrameGrabber::grab(const AreaShot& shot) { return state_->frame(shot); }
GrabResult FrameGrabber::grab(const WindowShot& shot) { return state_->frame(shot); }
ChangeResult FrameGrabber::grab_changes(const AreaShot& shot) { return state_->changes(shot); }
ChangeResult FrameGrabber::grab_changes(const WindowShot& shot) { return state_->changes(shot); }

bool FrameGrabber::wait_for_change(std::chrono::steady_clock::time_point until, int wake_fd) {
    return state_->wait_for_change(until, wake_fd);
}

base::Result<image::PixelView> FrameGrabber::grab_view(const AreaShot& shot) { return state_->view(shot); }
base::Result<image::PixelView> FrameGrabber::grab_view(const WindowShot& shot) { return state_->view(shot); }

}  // namespace platform::capture
