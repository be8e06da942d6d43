// Which parts of the windows mapped or grown since a grabber began their programs have painted.
// The server fills a window it maps, and the new part of one that grows, with the screen's pixels
// as they were there, marked windows included, and X tells no client whether a window's pixels
// were drawn by its program: only what was drawn after a damage watch began. So every unmapped
// window is watched ahead of its map, and a window first seen mapped, or grown, from then on; only
// the parts painted since count as beneath a marked window, until all of it was painted or
// FirstPaints::kLimit passed. For the X11 frame grabber.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/capture/frame_grabber.h"
#include "platform/capture/x11_region.h"
#include "platform/x11/connection.h"
#include "platform/x11/damage.h"
#include "platform/x11/window_stack.h"
#include "platform/x11/xlib.h"

namespace platform::capture {

class FirstPaints {
public:
    using Clock = std::chrono::steady_clock;
    // How long a newly mapped (or grown) window may keep the screen's old pixels before its
    // program's paint; after that it counts as painted, whatever it shows. A choice, not X11's:
    // waiting longer leaves a window that never repaints out of the holes for that long.
    static constexpr auto kLimit = std::chrono::milliseconds(1500);

    // `connection` must outlive it. `marked` answers where marked windows show or linger now
    // (root coordinates): the pixels the server may copy into a window mapped or grown now.
    FirstPaints(const x11::Connection& connection, std::function<OwnedRegion()> marked);

    // Lets the windows whose time is up count as painted; answers whether any did.
    bool expire(Clock::time_point now);
    // A new listing: watches the unmapped windows for their next map, and the windows mapped
    // (`mapped`, as WindowStack::take_mapped answers, and those shown that the last listing did
    // not list) or grown since the last listing that no watch saw coming (those of the `first` listing were there before the grabber, and count as
    // painted); forgets the ones gone or marked.
    void follow(const std::vector<x11::StackWindow>& windows, const std::vector<::Window>& mapped, bool first,
                Clock::time_point now);
    // Every event of the connection's queue, in the server's order: the maps, unmaps and
    // configures of the root's children, the moves of windows inside them, and the watches'
    // reports of paints.
    void heard(const XEvent& event, Clock::time_point now);
    // Whether the window counts as painted all over; else `painted` holds (window coordinates)
    // the parts its program painted since it was mapped or grew.
    bool painted_all(const x11::StackWindow& w, Region& painted);
    // Root coordinates: where marked windows showed (or lingered) when a window that does not
    // count as painted was mapped or grew. Empty for one that counts.
    Region suspect(::Window frame) const;

private:
    void follow_growth(const XConfigureEvent& event, Clock::time_point now);
    void follow_inner_move(const XConfigureEvent& event);
    ::Window top_of(::Window window);

    const x11::Connection* connection_;
    std::function<OwnedRegion()> marked_;
    ::Window root_ = 0;
    int damage_event_base_ = -1;
    OwnedRegion nothing_ = new_region();

    // Windows mapped since the grabber began whose program may not have painted them yet: the
    // server filled them with the screen's pixels as they were, marked windows included. Only the
    // parts their program painted since the map count as beneath, until all of it was painted or
    // kLimit passed. Unmapped windows are watched ahead of their map, so that a paint
    // right after it is not missed: the watch reports every paint, and its reports come in order
    // with the map's event (see heard). A window first seen mapped is watched from then on, and
    // only paints reported after the watch began count.
    struct Fresh {
        x11::Damage damage;
        bool mapped = false;              // its map came: paints from then on count
        unsigned long counted_from = 0;   // reports with an earlier serial are no paints of its program
        // The serial of its map, while the next report with it may be the server's own (see
        // heard); 0: none expected.
        unsigned long map_serial = 0;
        OwnedRegion painted = new_region();  // window coordinates
        // A window inside it that the server moved or resized (its ConfigureNotify came, with this
        // serial): the damage reported next with that serial inside `moved` (window coordinates)
        // is the server's copy of that window's pixels, no paint. 0: none.
        unsigned long moved_serial = 0;
        XRectangle moved{0, 0, 0, 0};
        // Root coordinates: where marked windows showed (or lingered) when it was mapped or grew,
        // whose pixels the server may have copied into it. A window grab leaves its unpainted
        // parts there black.
        OwnedRegion suspect = new_region();
        Clock::time_point since;  // of the map or growth
    };
    std::unordered_map<::Window, Fresh> fresh_;
    // Every window of the listing followed last, shown or not.
    std::unordered_set<::Window> listed_before_;
    // The unmarked windows shown in the listing looked at last, by frame, kept up to date by their
    // ConfigureNotify: a window that grows holds the screen's pixels in its new part (marked
    // windows' among them) until its program paints there, like a window just mapped.
    std::unordered_map<::Window, PixelRect> shown_unmarked_;
    // Windows that grew since the last listing and had no watch yet: the part they showed before
    // (window coordinates after the growth) counts as painted.
    struct Grown {
        OwnedRegion kept = new_region();
        Clock::time_point since;
    };
    std::unordered_map<::Window, Grown> grown_;
    // A window manager moves windows inside its frames: the application window, or a window of its
    // own holding it. The server copies a moved window's pixels with it, so a move of any window
    // inside a frame whose first paint is awaited makes that window's new place unpainted again
    // (follow_inner_move). Its ConfigureNotify comes through the substructure watch the window
    // stack keeps on each listed root child and on the windows between a frame and its client, and
    // through the application window's own structure watch.
    // The root's child each of those windows lies in (a frame lies in itself), from the listing
    // and every ReparentNotify heard since.
    std::unordered_map<::Window, ::Window> top_of_;
    // The window holding each application window (its parent), for its own ConfigureNotify.
    std::unordered_map<::Window, ::Window> parent_of_;
};

}  // namespace platform::capture
