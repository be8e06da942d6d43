// The top-level windows as a grabber composes them, kept up to date through X events instead of
// being read again for every frame. For the X11 capture back-ends.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/x11/connection.h"
#include "platform/x11/window_owners.h"
#include "platform/x11/window_tree.h"
#include "platform/x11/xlib.h"

namespace platform::x11 {

struct StackWindow {
    ::Window frame = 0;   // the root's child
    ::Window client = 0;  // the application window (carries the sharing mark)
    int x = 0;            // the inside of the frame, in root coordinates
    int y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool viewable = false;
    Visual* visual = nullptr;
    // The windows of the manager's own between the frame and the client, the frame's child first.
    std::vector<::Window> holders;
    // Not shared: marked, and made by a process whose marks count (WindowOwners); or a window
    // manager's frame that showed such a window and still shows without it (see WindowStack).
    bool marked = false;
};

// The root's children, bottom of the stack first. Listens to the root's structure events
// (windows made, destroyed, mapped, moved, restacked, reparented), to property changes of
// each application window (the sharing mark) and its destruction (whose marks count, see
// WindowOwners), to property changes of the root (the published wallpapers), and to
// a compositing manager's coming and going, and lists the windows again only after one came: a
// new listing (generation) is when the grabber looks at the wallpaper and the compositor again.
// Uses its connection's event queue: one stack per connection, on the connection's thread.
//
// A frame's client is the window in it that carries WM_STATE; where none does (a manager that
// sets it only later, or never), the window the root's ReparentNotify saw going into that frame,
// else one a program named (see top_levels). WM_STATE coming later lists the windows again.
// It also listens to the substructure of each listed root child and of the windows between a
// frame and its client: their moves and resizes come through the listener (a window a manager
// moves inside its frame, see FirstPaints), and change nothing here.
//
// A window manager may take a withdrawn window out of its frame (back to the root) and leave the
// frame mapped a while longer: the frame's pixels, kept off screen by the composite redirection
// and shown from there, still hold the window's last picture until something paints over them,
// which may be never. A frame listed viewable with a marked window in it, or one a marked window
// was put into since the last listing (a window shown and withdrawn again between two listings),
// stays marked, whatever it holds later, until it is unmapped or destroyed.
class WindowStack {
public:
    // `connection` and `atoms` must outlive the stack.
    WindowStack(const Connection& connection, const Atoms& atoms);

    // The windows now. Fails when they cannot be listed at all, so that no frame that might
    // show a marked window is ever made.
    base::Result<const std::vector<StackWindow>*> current();
    // Lists the windows again before the next answer (after a grab that failed halfway).
    void invalidate() { dirty_ = true; }
    // Whether the windows changed since they were last listed, as far as the server has told so
    // far. The server sends a change's event before the reply to any request it handles after
    // that change, so asked right after a reply this says whether the windows could have changed
    // before that request was handled: a grab whose pixels came after an unchanged answer shows
    // the windows exactly as listed.
    bool changed();
    // Leaves one window of our own out of the list and its events unheard (the grabber's
    // backdrop).
    void skip(::Window window) { skipped_ = window; }
    // Counts the listings: a grab that saw the same generation as the one before it saw the
    // windows as they were then.
    uint64_t generation() const { return generation_; }
    // Every event this connection's queue delivered so far, window changes or not (damage,
    // pointer motion, cursor changes): a grabber that noted the count after it read the screen
    // knows from a higher count that something may have changed since. Reads what is queued.
    uint64_t events_seen() {
        take_events();
        return events_seen_;
    }
    // Hands every event the queue delivers to `listener` as well, in the server's order, before
    // the stack looks at it (a grabber's damage reports, which say where the screen changed).
    void listen(std::function<void(const XEvent&)> listener) { listener_ = std::move(listener); }
    // The root's children mapped since the last call, as their map events came (a window may
    // have gone again since). The server fills a newly mapped window's pixels with the screen's
    // as they were (marked windows included) until its program paints it.
    std::vector<::Window> take_mapped() { return std::exchange(mapped_, {}); }

private:
    void take_events();
    base::Status rebuild();
    // Selects exactly `mask` of the window's events, unless it is selected already.
    void select(::Window window, long mask);
    void follow_reparented();

    const Connection* connection_;
    const Atoms* atoms_;
    bool dirty_ = true;
    uint64_t generation_ = 0;
    uint64_t events_seen_ = 0;
    std::vector<StackWindow> windows_;
    ::Window skipped_ = 0;
    ::Window root_ = 0;
    std::vector<::Window> mapped_;
    int fixes_event_base_ = -1;  // XFixes' events: the compositing manager's selection changed
    // The windows of the last listing whose events we selected, with the mask: application windows
    // (properties, destruction), frames and the windows between them (their children's moves).
    std::unordered_map<::Window, long> watched_;
    // The frames listed viewable and marked last time, and the client each showed then.
    std::unordered_map<::Window, ::Window> marked_frames_;
    // The root's children put into other windows since the last listing, and where: a marked one
    // makes the top-level window it went into a marked frame.
    std::vector<std::pair<::Window, ::Window>> reparented_;
    // The top-level windows marked ones went into that were not listed viewable since.
    std::unordered_set<::Window> entering_;
    // The window each top-level holds, as the root's ReparentNotify told (a manager framing a
    // window), for the managers that mark their clients with WM_STATE late or never.
    std::unordered_map<::Window, ::Window> hosts_;
    WindowOwners owners_;
    std::function<void(const XEvent&)> listener_;
};

}  // namespace platform::x11
