#include "platform/capture/x11_first_paints.h"

#include <algorithm>
#include <utility>

namespace platform::capture {

using x11::StackWindow;

FirstPaints::FirstPaints(const x11::Connection& connection, std::function<OwnedRegion()> marked)
    : connection_(&connection), marked_(std::move(marked)), root_(DefaultRootWindow(connection.display())) {
    int error_base = 0;
    if (!XDamageQueryExtension(connection.display(), &damage_event_base_, &error_base)) damage_event_base_ = -1;
}

bool FirstPaints::expire(Clock::time_point now) {
    return std::erase_if(fresh_, [&](const auto& entry) {
               return entry.second.mapped && now - entry.second.since >= kLimit;
           }) > 0;
}

Region FirstPaints::suspect(::Window frame) const {
    auto found = fresh_.find(frame);
    return found == fresh_.end() ? nothing_.get() : found->second.suspect.get();
}

void FirstPaints::follow(const std::vector<StackWindow>& windows, const std::vector<::Window>& mapped, bool first,
                         Clock::time_point now) {
    auto listed = [&](::Window frame) -> const StackWindow* {
        for (const auto& w : windows)
            if (w.frame == frame) return &w;
        return nullptr;
    };
    std::erase_if(fresh_, [&](const auto& entry) {
        const StackWindow* w = listed(entry.first);
        return w == nullptr || w->marked;
    });
    // A map the server reported after it listed the window: the listing shows it unmapped, but
    // its map's event is gone, so it is followed below as one mapped between two listings.
    auto mapped_since_listed = [&](::Window frame) {
        return std::find(mapped.begin(), mapped.end(), frame) != mapped.end();
    };
    for (const auto& w : windows) {
        if (w.viewable || w.marked || fresh_.contains(w.frame) || mapped_since_listed(w.frame)) continue;
        if (auto watch = x11::Damage::watch(*connection_, w.frame, x11::Damage::Reports::EachPaint))
            fresh_.emplace(w.frame, Fresh{.damage = std::move(*watch)});
    }
    for (auto& [frame, g] : grown_) {
        const StackWindow* w = listed(frame);
        if (w == nullptr || !w->viewable || w->marked || fresh_.contains(frame)) continue;
        // Paints between the growth and the watch are missed: the new part waits for the next.
        if (auto watch = x11::Damage::watch(*connection_, frame, x11::Damage::Reports::EachPaint)) {
            const unsigned long made_at = watch->made_at();
            Fresh f{.damage = std::move(*watch), .mapped = true, .counted_from = made_at + 1, .since = g.since};
            f.painted = std::move(g.kept);
            f.suspect = marked_();
            fresh_.emplace(frame, std::move(f));
        }
    }
    grown_.clear();
    // Mapped since the last listing, and those shown that it did not list: a window made and
    // mapped after the server listed the windows, whose map's event came with the listing, shows
    // only in the next one.
    std::vector<::Window> new_maps = mapped;
    for (const auto& w : windows)
        if (w.viewable && !listed_before_.contains(w.frame)) new_maps.push_back(w.frame);
    listed_before_.clear();
    for (const auto& w : windows) listed_before_.insert(w.frame);
    for (const ::Window frame : new_maps) {
        const StackWindow* w = listed(frame);
        if (first || w == nullptr || w->marked || fresh_.contains(frame)) continue;
        // Came and was mapped between two listings: a paint between the map and the watch is
        // missed, and the window waits for the next one (or kLimit). The watch's
        // first report (all of the window) carries the serial of its making.
        if (auto watch = x11::Damage::watch(*connection_, frame, x11::Damage::Reports::EachPaint)) {
            const unsigned long made_at = watch->made_at();
            Fresh f{.damage = std::move(*watch), .mapped = true, .counted_from = made_at + 1, .since = now};
            f.suspect = marked_();
            fresh_.emplace(frame, std::move(f));
        }
    }
    shown_unmarked_.clear();
    for (const auto& w : windows)
        if (w.viewable && !w.marked) shown_unmarked_.emplace(w.frame, PixelRect{w.x, w.y, w.width, w.height});
    std::erase_if(top_of_, [&](const auto& entry) { return listed(entry.second) == nullptr; });
    std::erase_if(parent_of_, [&](const auto& entry) { return !top_of_.contains(entry.second); });
    for (const auto& w : windows) {
        top_of_[w.frame] = w.frame;
        for (const ::Window holder : w.holders) top_of_[holder] = w.frame;
        if (w.client == w.frame) continue;
        top_of_[w.client] = w.frame;
        parent_of_[w.client] = w.holders.empty() ? w.frame : w.holders.back();
    }
}

void FirstPaints::heard(const XEvent& event, Clock::time_point now) {
    if (event.type == MapNotify || event.type == UnmapNotify) {
        if (event.xmap.event != root_) return;  // the root's children's (unmaps lay out alike)
        auto found = fresh_.find(event.type == MapNotify ? event.xmap.window : event.xunmap.window);
        if (found == fresh_.end()) return;
        Fresh& f = found->second;
        f.painted = new_region();
        f.mapped = event.type == MapNotify;
        f.since = now;
        // Mapped before its watch was made: the watch's first report is all of the window,
        // with the serial of its making, and says nothing of the program's painting.
        f.counted_from = event.xmap.serial >= f.damage.made_at() ? 0 : f.damage.made_at() + 1;
        // While only this grabber redirects the window (no compositing manager), the server
        // reports the window's visible part damaged as it maps it, right after the map's
        // event and with its serial, though it drew nothing. A paint of the program's that
        // came before this grabber's next request has that serial too, so the first report
        // with it is never counted: at worst a paint is missed, never pixels taken for one.
        f.map_serial = f.mapped ? event.xmap.serial : 0;
        if (f.mapped) f.suspect = marked_();
        return;
    }
    if (event.type == ReparentNotify) {
        const ::Window window = event.xreparent.window;
        const ::Window parent = event.xreparent.parent;
        top_of_.erase(window);
        parent_of_.erase(window);
        if (parent == root_ || parent_of_.size() >= 4096) return;  // a bound: nobody may ever list them
        parent_of_[window] = parent;
        if (const auto top = top_of_.find(parent); top != top_of_.end()) top_of_[window] = top->second;
        return;
    }
    if (event.type == CreateNotify) {
        // Made inside a watched frame, or a window between a frame and its client: a holder
        // made for a window that goes into it before the next listing.
        const auto top = top_of_.find(event.xcreatewindow.parent);
        if (top != top_of_.end() && top_of_.size() < 4096) top_of_[event.xcreatewindow.window] = top->second;
        return;
    }
    if (event.type == DestroyNotify) {
        top_of_.erase(event.xdestroywindow.window);
        parent_of_.erase(event.xdestroywindow.window);
        return;
    }
    if (event.type == ConfigureNotify) {
        follow_inner_move(event.xconfigure);
        follow_growth(event.xconfigure, now);
        return;
    }
    if (damage_event_base_ < 0 || event.type != damage_event_base_ + XDamageNotify) return;
    const auto& report = reinterpret_cast<const XDamageNotifyEvent&>(event);
    for (auto& [frame, f] : fresh_) {
        if (f.damage.id() != report.damage) continue;
        if (!f.mapped || report.serial < f.counted_from) return;
        if (f.map_serial != 0) {
            const bool servers = report.serial == f.map_serial;
            if (!report.more) f.map_serial = 0;  // the report's last rectangle
            if (servers) return;
        }
        XRectangle rect = report.area;
        if (f.moved_serial != 0 && report.serial != f.moved_serial) f.moved_serial = 0;
        if (f.moved_serial != 0) {
            // The server's copy of the moved window, one report of one or more rectangles: only
            // what lies outside it counts. A paint of its program that came before this grabber's
            // next request has the serial too: the copy is the first report inside it, and at
            // worst a paint is missed, never pixels taken for one.
            const OwnedRegion part = new_region();
            const OwnedRegion moved = new_region();
            XUnionRectWithRegion(&rect, part.get(), part.get());
            XUnionRectWithRegion(&f.moved, moved.get(), moved.get());
            XSubtractRegion(part.get(), moved.get(), part.get());
            XUnionRegion(f.painted.get(), part.get(), f.painted.get());
            if (XRectInRegion(moved.get(), rect.x, rect.y, rect.width, rect.height) != RectangleOut && !report.more)
                f.moved_serial = 0;  // the copy's last rectangle
            return;
        }
        XUnionRectWithRegion(&rect, f.painted.get(), f.painted.get());
        return;
    }
}

// A root child moved or resized: where it grew, the server filled it with the screen's pixels.
void FirstPaints::follow_growth(const XConfigureEvent& event, Clock::time_point now) {
    if (event.event != root_) return;
    auto found = shown_unmarked_.find(event.window);
    if (found == shown_unmarked_.end()) return;
    PixelRect& was = found->second;
    const PixelRect is{event.x + event.border_width, event.y + event.border_width, uint32_t(event.width),
                       uint32_t(event.height)};
    const bool grew = is.width > was.width || is.height > was.height;
    // What it held before, in its new coordinates: the server keeps the old pixels in place.
    XRectangle old{short(was.x - is.x), short(was.y - is.y), (unsigned short)was.width, (unsigned short)was.height};
    was = is;
    if (!grew) return;
    const OwnedRegion kept = new_region();
    XUnionRectWithRegion(&old, kept.get(), kept.get());
    if (auto f = fresh_.find(event.window); f != fresh_.end()) {
        XOffsetRegion(f->second.painted.get(), old.x, old.y);
        XIntersectRegion(f->second.painted.get(), kept.get(), f->second.painted.get());
        const OwnedRegion marked = marked_();
        XUnionRegion(f->second.suspect.get(), marked.get(), f->second.suspect.get());
        return;
    }
    auto [g, made] = grown_.try_emplace(event.window);
    if (made) {
        XUnionRegion(kept.get(), g->second.kept.get(), g->second.kept.get());
        g->second.since = now;
    } else {
        XOffsetRegion(g->second.kept.get(), old.x, old.y);
        XIntersectRegion(g->second.kept.get(), kept.get(), g->second.kept.get());
    }
}

// A window inside a root child moved or resized there (a window manager putting the application
// window, or a window of its own holding it, in its place inside the frame after the frame's map):
// the server copies the window's pixels with it, and reports the copy as damage of the frame right
// after this event, with its serial. Those are the pixels it held, the screen's old ones until its
// program paints: its place counts as unpainted again, and the copy as no paint. Any window inside
// the frame counts alike, whether or not it holds the application window (a frame whose client
// cannot be named, a title bar): at worst a paint is missed, never pixels taken for one.
void FirstPaints::follow_inner_move(const XConfigureEvent& event) {
    if (event.send_event || event.event == root_) return;  // a manager's word, or a root child's
    // Reported to the window holding it (its substructure watch), or to the window itself.
    ::Window holder = event.event;
    if (event.event == event.window) {
        const auto parent = parent_of_.find(event.window);
        if (parent == parent_of_.end()) return;
        holder = parent->second;
    }
    const ::Window top = top_of(holder);
    const auto found = fresh_.find(top);
    if (found == fresh_.end() || !found->second.mapped) return;
    Fresh& f = found->second;
    int x = 0;
    int y = 0;
    if (holder != top) {
        // Deeper inside the frame: where its holder lies in it. A round trip, only for a frame whose
        // first paint is awaited; a holder moved since is a move of its own, counted as well.
        x11::ErrorTrap trap(*connection_);
        ::Window child = 0;
        const bool translated = XTranslateCoordinates(connection_->display(), holder, top, 0, 0, &x, &y, &child);
        if (!trap.take("follow a window inside its frame").has_value() || !translated) return;
    }
    f.moved = XRectangle{short(x + event.x), short(y + event.y), (unsigned short)(event.width + 2 * event.border_width),
                         (unsigned short)(event.height + 2 * event.border_width)};
    f.moved_serial = event.serial;
    const OwnedRegion moved = new_region();
    XUnionRectWithRegion(&f.moved, moved.get(), moved.get());
    XSubtractRegion(f.painted.get(), moved.get(), f.painted.get());
}

// The root's child `window` lies in (0: unknown). A window the listing did not show, made before
// its frame was watched and holding an application window put into it since (its ReparentNotify
// came), is looked up in the tree: round trips, only while a frame's first paint is awaited.
::Window FirstPaints::top_of(::Window window) {
    if (const auto known = top_of_.find(window); known != top_of_.end()) return known->second;
    const bool awaited = std::any_of(fresh_.begin(), fresh_.end(), [](const auto& f) { return f.second.mapped; });
    if (!awaited || top_of_.size() >= 4096) return 0;
    x11::ErrorTrap trap(*connection_);
    const ::Window top = x11::top_level_of(connection_->display(), window);
    if (!trap.take("follow a window inside its frame").has_value() || top == 0) return 0;
    return top_of_[window] = top;
}

bool FirstPaints::painted_all(const StackWindow& w, Region& painted) {
    auto found = fresh_.find(w.frame);
    if (found == fresh_.end()) return true;
    Fresh& f = found->second;
    // Listed as shown before its map's event came: nothing of it counts yet.
    if (f.mapped && XRectInRegion(f.painted.get(), 0, 0, w.width, w.height) == RectangleIn) {
        fresh_.erase(found);
        return true;
    }
    painted = f.painted.get();
    return false;
}

}  // namespace platform::capture
