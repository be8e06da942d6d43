// What the server tells of changes to what a grabber's grabs of what changed showed: the damage of
// the drawable read (the root for an area, a window's frame for a window), the damage of the
// unmarked windows that show in the holes, and every other event of the connection; which of them
// cannot change the last picture (counted apart, they wake no still capture); and the wait for the
// next one that can. For the X11 frame grabber.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/capture/frame_grabber.h"
#include "platform/x11/connection.h"
#include "platform/x11/damage.h"
#include "platform/x11/window_stack.h"
#include "platform/x11/xlib.h"

namespace platform::capture {

class ChangeWatch {
public:
    using Clock = std::chrono::steady_clock;
    // `connection` and `stack` must outlive it; `stack` drains the queue whose events it hears.
    ChangeWatch(const x11::Connection& connection, x11::WindowStack& stack);

    // The parts of `drawable` changed since its last take, cut to `rect` (the drawable's
    // coordinates) and moved to its origin; none when they are unknown (no DAMAGE, a drawable not
    // watched before: what changed before the watch is not known).
    std::optional<std::vector<x11::DamagedRect>> damaged(Drawable drawable, const PixelRect& rect);
    // Whether the drawable last asked about is watched (false without DAMAGE).
    bool watching() const { return damage_.has_value(); }

    // The area just read with its holes (root coordinates): root damage that cannot change it is
    // counted apart from here on.
    void area_read(const PixelRect& area, const std::vector<PixelRect>& holes);
    // A window just read: every report of its damage tells.
    void window_read();
    // The area has no holes: no window beneath one is watched.
    void no_holes();
    // Watches the unmarked windows that show in the holes, and while a compositing manager runs
    // every unmarked window in the area (those beside the holes change nothing in them): a still
    // screen with a marked window on it then waits for their changes like for the screen's, rather
    // than composing again every frame. Answers whether all could be watched (no DAMAGE: false).
    bool watch_beneath(const std::vector<x11::StackWindow>& windows, const std::vector<PixelRect>& holes,
                       const PixelRect& area, bool composited);
    bool beneath_watched() const { return beneath_followed_; }
    // Whether nothing but the screen's damage and that of windows beside the holes came since the
    // last call (no damage beneath them, no window change): the holes show what they showed.
    bool nothing_told_beneath();

    // An event of the connection's queue, in the server's order. Answers whether it is something
    // other than a report of the read drawable's damage (a window's map, a paint of one).
    bool heard(const XEvent& event, Clock::time_point now);

    // Waits until an event that may change the last picture came since its damage was taken,
    // until `until`, or until `wake_fd` (-1: none) is readable; as FrameGrabber::wait_for_change.
    bool wait(Clock::time_point until, int wake_fd);

private:
    bool beside_holes(XID watch) const;
    uint64_t telling_events();

    const x11::Connection* connection_;
    x11::WindowStack* stack_;
    ::Window root_ = 0;
    int damage_event_base_ = -1;
    std::optional<x11::Damage> damage_;  // of the drawable the last changes grab read
    bool damage_missing_ = false;        // the server has no DAMAGE: every grab reads it all
    uint64_t events_mark_ = 0;           // the telling events seen when the damage was last taken
    // Damage watches of the windows that show in the holes (and, under a compositing manager, of
    // every unmarked window in the area: those beside the holes change nothing in them).
    struct Beneath {
        x11::Damage damage;
        bool in_holes = false;
    };
    std::unordered_map<::Window, Beneath> beneath_;
    bool beneath_followed_ = false;  // every window in the holes is watched
    uint64_t holes_mark_ = 0;        // the events seen when the holes were last read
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
    std::optional<PixelRect> quiet_area_;
    std::vector<PixelRect> quiet_holes_;
    bool quiet_unless_told_ = false;
    Clock::time_point last_told_;
    uint64_t quiet_damage_ = 0;
    uint64_t blind_to_holes_ = 0;  // damage of the root and of windows beside the holes, counted so far
};

}  // namespace platform::capture
