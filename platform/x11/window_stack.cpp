#include "platform/x11/window_stack.h"

#include <algorithm>
#include <string>

namespace platform::x11 {

WindowStack::WindowStack(const Connection& connection, const Atoms& atoms)
    : connection_(&connection),
      atoms_(&atoms),
      root_(DefaultRootWindow(connection.display())),
      owners_(connection) {
    ::Display* display = connection.display();
    XSelectInput(display, root_, SubstructureNotifyMask | PropertyChangeMask);
    int error_base = 0;
    if (XFixesQueryExtension(display, &fixes_event_base_, &error_base)) {
        const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
        XFixesSelectSelectionInput(display, root_, XInternAtom(display, name.c_str(), False),
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    } else {
        fixes_event_base_ = -1;
    }
}

base::Result<const std::vector<StackWindow>*> WindowStack::current() {
    take_events();
    if (dirty_) {
        if (auto ok = rebuild(); !ok) return std::unexpected(ok.error());
    }
    return &windows_;
}

bool WindowStack::changed() {
    take_events();
    return dirty_;
}

namespace {

// The window a root's structure event is about (CreateNotify names its parent first).
::Window subject(const XEvent& event) {
    return event.type == CreateNotify ? event.xcreatewindow.window : event.xmap.window;
}

}  // namespace

void WindowStack::select(::Window window, long mask) {
    long& selected = watched_[window];
    if (selected == mask) return;
    XSelectInput(connection_->display(), window, mask);
    selected = mask;
}

void WindowStack::take_events() {
    ::Display* display = connection_->display();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        ++events_seen_;
        if (listener_) listener_(event);
        if (fixes_event_base_ >= 0 && event.type == fixes_event_base_ + XFixesSelectionNotify) {
            dirty_ = true;  // a compositing manager came or went
            continue;
        }
        // Extension events (damage reports, cursor changes, pointer motion) say nothing about
        // the windows.
        if (event.type >= LASTEvent || event.type == GenericEvent) continue;
        // A destroyed window's client may be leaving, and its id base may go to a new client.
        if (event.type == DestroyNotify) {
            owners_.forget(event.xdestroywindow.window);
            marked_frames_.erase(event.xdestroywindow.window);  // its id may come back as a new window
            entering_.erase(event.xdestroywindow.window);
            hosts_.erase(event.xdestroywindow.window);
            watched_.erase(event.xdestroywindow.window);  // its selection went with it
        }
        // An application window's own structure events are there for its destruction alone, and
        // a frame's substructure events for the listener; the root's tell the changes of its
        // children.
        if (event.type != PropertyNotify && event.xany.window != root_) continue;
        // Titles and other properties change all the time; only the mark matters here.
        if (event.type == MapNotify && event.xmap.event == root_ && event.xmap.window != skipped_)
            if (mapped_.size() < 1024) mapped_.push_back(event.xmap.window);  // nobody asks: keep a bound
        if (event.type == ReparentNotify && event.xreparent.parent != root_ && reparented_.size() < 1024)
            reparented_.emplace_back(event.xreparent.window, event.xreparent.parent);
        if (event.type == ReparentNotify && event.xreparent.parent == root_)
            std::erase_if(hosts_, [&](const auto& host) { return host.second == event.xreparent.window; });
        if (event.type == PropertyNotify) {
            const Atom atom = event.xproperty.atom;
            if (event.xproperty.window == root_) {
                if (atom == atoms_->root_pixmap || atom == atoms_->setroot_id) dirty_ = true;
            } else if (atom == atoms_->sharing_none || atom == atoms_->wm_state) {
                dirty_ = true;
            }
        } else if (skipped_ == 0 || subject(event) != skipped_) {
            dirty_ = true;
        }
    }
}

base::Status WindowStack::rebuild() {
    ::Display* display = connection_->display();
    dirty_ = false;
    ++generation_;
    windows_.clear();
    follow_reparented();  // which frames the windows put into them since went into
    auto tops = top_levels(*connection_, *atoms_, [&](::Window frame) {
        const auto host = hosts_.find(frame);
        return host == hosts_.end() ? ::Window(0) : host->second;
    });
    if (!tops) {
        dirty_ = true;
        return std::unexpected(tops.error());
    }
    // The destructions the server reported before it listed these windows, before any owner's
    // answer kept from earlier is trusted.
    take_events();
    follow_reparented();
    for (const auto& top : *tops) {
        if (top.frame == skipped_) continue;
        ErrorTrap trap(*connection_);
        // Its own structure events only for its destruction (WindowOwners), which a window
        // manager's frame would keep from the root; the substructure of the frame and of the
        // windows between it and the client for their moves inside the frame.
        constexpr long kClient = PropertyChangeMask | StructureNotifyMask;
        select(top.client, top.client == top.frame ? kClient | SubstructureNotifyMask : kClient);
        if (top.frame != top.client) select(top.frame, SubstructureNotifyMask);
        for (const ::Window holder : top.holders) select(holder, SubstructureNotifyMask);
        const XWindowAttributes& a = top.attributes;
        StackWindow window{
            .frame = top.frame,
            .client = top.client,
            .x = a.x + a.border_width,
            .y = a.y + a.border_width,
            .width = uint32_t(a.width),
            .height = uint32_t(a.height),
            .viewable = a.map_state == IsViewable,
            .visual = a.visual,
            .holders = top.holders,
            .marked = has_property(display, top.client, atoms_->sharing_none) && owners_.honoured(top.client),
        };
        if (!trap.take("read window").has_value()) {
            dirty_ = true;  // it went away: its destroy event is on its way too
            continue;
        }
        // A frame that showed a marked window: the same window still, or the frame left with its
        // last picture (a marked window that lost its mark in place is shown again).
        if (const auto held = marked_frames_.find(window.frame); held != marked_frames_.end() && window.viewable)
            window.marked = window.marked || window.client != held->second;
        windows_.push_back(window);
    }
    std::unordered_map<::Window, ::Window> marked_frames;
    for (const auto& w : windows_) {
        if (!w.viewable) continue;
        entering_.erase(w.frame);
        if (!w.marked) continue;
        // A frame keeps the client it was marked for.
        const auto held = marked_frames_.find(w.frame);
        marked_frames.emplace(w.frame, held != marked_frames_.end() ? held->second : w.client);
    }
    // One a marked window went into may be mapped only later, or not be listed yet.
    for (::Window frame : entering_)
        if (const auto held = marked_frames_.find(frame); held != marked_frames_.end()) marked_frames.emplace(*held);
    marked_frames_ = std::move(marked_frames);
    // The selects are answered by no reply; a window that vanished before its select arrived
    // makes an error we wait for here rather than in the grab that follows.
    ErrorTrap trap(*connection_);
    // Windows no longer listed in a part that needs their events are let go (a destroyed one was
    // forgotten as its DestroyNotify came).
    std::unordered_set<::Window> parts;
    for (const auto& w : windows_) {
        parts.insert(w.frame);
        parts.insert(w.client);
        parts.insert(w.holders.begin(), w.holders.end());
    }
    std::erase_if(watched_, [&](const auto& entry) {
        if (parts.contains(entry.first)) return false;
        XSelectInput(display, entry.first, NoEventMask);
        return true;
    });
    if (!trap.check("watch windows").has_value()) dirty_ = true;
    return {};
}

}  // namespace platform::x11

namespace platform::x11 {

// The top-level window each window put into another since the last listing went into (a
// manager's frame) holds it. A marked one holds its picture now or held it a moment ago: it
// counts as a marked frame.
void WindowStack::follow_reparented() {
    ::Display* display = connection_->display();
    for (const auto& [window, parent] : std::exchange(reparented_, {})) {
        ErrorTrap trap(*connection_);  // either may be gone by now
        const bool marked = has_property(display, window, atoms_->sharing_none) && owners_.honoured(window);
        const ::Window top = top_level_of(display, parent);  // the frame it went into, or 0
        if (!trap.take("follow a window into its frame").has_value() || top == 0) continue;
        if (hosts_.size() < 4096 || hosts_.contains(top)) hosts_[top] = window;
        if (marked) {
            marked_frames_.emplace(top, window);
            if (entering_.size() < 1024) entering_.insert(top);
        }
    }
}

}  // namespace platform::x11
