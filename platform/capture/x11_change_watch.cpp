/*
 * Follows X Damage reports so that a grabber knows what changed since its last read and can sleep
 * until something that may matter is reported. `damaged()` keeps a watch on the drawable being
 * grabbed and sets a mark in the event count at each take. `area_read`, `window_read`, `no_holes`
 * and `watch_beneath` record what the last grab read and which windows lie beneath it. `heard()`
 * sees each event the window stack reads and counts the damage that cannot alter the read area as
 * quiet. `wait()` sleeps on the connection and the wake descriptor until the count of telling
 * events moves past the mark.
 */
#include "platform/capture/x11_change_watch.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/capture/x11_changed_parts.h"
#include "platform/capture/x11_marked_holes.h"
#include "platform/capture/x11_region.h"

namespace platform::capture {

ChangeWatch::ChangeWatch(const x11::Connection& connection, x11::WindowStack& stack)
    : connection_(&connection), stack_(&stack), root_(DefaultRootWindow(connection.display())) {
    int error_base = 0;
    // A base of -1 means the extension is absent: `heard()` then takes no event for a damage
    // report, so every event counts as telling.
    if (!XDamageQueryExtension(connection.display(), &damage_event_base_, &error_base)) damage_event_base_ = -1;
}

std::optional<std::vector<x11::DamagedRect>> ChangeWatch::damaged(Drawable drawable, const PixelRect& rect) {
    if (damage_missing_) return std::nullopt;
    // A new drawable replaces the watch: the root reports new areas, a window only its first
    // change.
    if (!damage_ || damage_->drawable() != drawable) {
        damage_.reset();
        damage_ = x11::Damage::watch(*connection_, drawable,
                                     drawable == root_ ? x11::Damage::Reports::NewAreas
                                                       : x11::Damage::Reports::FirstChange);
        // Only a failed watch on the root disables damage for good; a window whose watch fails is
        // tried again on the next call.
        damage_missing_ = !damage_ && drawable == root_;
        events_mark_ = telling_events();
        return std::nullopt;  // what changed before the watch is not known
    }
    auto rects = damage_->take();
    // Whatever the server reports after this take may be a change the take missed.
    events_mark_ = telling_events();
    // None leaves the caller with no knowledge of what changed, so it reads the whole rect.
    if (!rects) return std::nullopt;
    return parts_inside(*rects, rect);
}

void ChangeWatch::area_read(const PixelRect& area, const std::vector<PixelRect>& holes) {
    quiet_area_ = area;
    quiet_holes_ = holes;
}

void ChangeWatch::window_read() {
    quiet_area_.reset();
    quiet_unless_told_ = false;
}

void ChangeWatch::no_holes() {
    quiet_unless_told_ = false;
    beneath_.clear();
}

bool ChangeWatch::watch_beneath(const std::vector<x11::StackWindow>& windows, const std::vector<PixelRect>& holes,
                                const PixelRect& area, bool composited) {
    std::unordered_map<::Window, bool> wanted;  // and whether it shows in the holes
    for (const auto& w : windows) {
        if (!w.viewable || w.marked) continue;
        const bool in_holes =
            std::any_of(holes.begin(), holes.end(), [&](const PixelRect& h) { return intersects(w, h); });
        if (in_holes || (composited && intersects(w, area))) wanted.emplace(w.frame, in_holes);
    }
    // Watches on windows no longer wanted are dropped, and their damage handles with them.
    std::erase_if(beneath_, [&](const auto& entry) { return !wanted.contains(entry.first); });
    bool all = true;
    for (const auto& [frame, in_holes] : wanted) {
        auto found = beneath_.find(frame);
        if (found == beneath_.end()) {
            auto watch = x11::Damage::watch(*connection_, frame);
            if (!watch) {
                all = false;
                continue;
            }
            found = beneath_.emplace(frame, Beneath{std::move(*watch)}).first;
        }
        found->second.in_holes = in_holes;
        // Emptied after the screen's damage was taken: a change from here on sends an event.
        found->second.damage.clear();
    }
    beneath_followed_ = all;
    // Damage may be ignored after a lingering quiet only when composited and every wanted window
    // has a watch.
    quiet_unless_told_ = composited && all;
    return all;
}

bool ChangeWatch::nothing_told_beneath() {
    // Root damage and damage on windows outside the holes are subtracted, so only events that may
    // alter the holes break the sameness.
    const uint64_t events = stack_->events_seen() - blind_to_holes_;
    const bool same = events == holes_mark_;
    // Noted before the holes are read: whatever comes during the read is read again next time.
    holes_mark_ = events;
    return same;
}

bool ChangeWatch::heard(const XEvent& event, Clock::time_point now) {
    const bool damage_report = damage_event_base_ >= 0 && event.type == damage_event_base_ + XDamageNotify;
    const auto& report = reinterpret_cast<const XDamageNotifyEvent&>(event);
    if (damage_report && (report.drawable == root_ || beside_holes(report.damage))) ++blind_to_holes_;
    // Any event other than the grabbed drawable's own damage is telling and restarts the linger.
    if (!damage_report || !damage_ || report.damage != damage_->id()) {
        last_told_ = now;
        return true;
    }
    // A window read keeps its damage telling: it is never added to the quiet count.
    if (!quiet_area_) return false;
    // Once nothing else was reported for kLinger, the watched windows beneath would have told of
    // any change, so the damage is taken as quiet.
    const bool settled = quiet_unless_told_ && now - last_told_ >= kLinger;
    const PixelRect area{report.area.x, report.area.y, report.area.width, report.area.height};
    if (settled || cannot_change(area, *quiet_area_, quiet_holes_)) ++quiet_damage_;
    return false;
}

bool ChangeWatch::beside_holes(XID watch) const {
    return std::any_of(beneath_.begin(), beneath_.end(), [&](const auto& entry) {
        return !entry.second.in_holes && entry.second.damage.id() == watch;
    });
}

// The events that may change what the last changes grab showed, counted so far.
uint64_t ChangeWatch::telling_events() {
    const uint64_t all = stack_->events_seen();  // hands the queued ones to heard() first
    return all - quiet_damage_;
}

bool ChangeWatch::wait(Clock::time_point until, int wake_fd) {
    ::Display* d = connection_->display();
    for (;;) {
        if (telling_events() != events_mark_) return true;
        XFlush(d);
        const auto left = until - Clock::now();
        if (left <= decltype(left)::zero()) return false;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec timeout{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_fd, POLLIN, 0}};
        const int ready = ::ppoll(fds, wake_fd >= 0 ? 2 : 1, &timeout, nullptr);
        // An unexpected poll error ends the wait as if told, so the caller grabs rather than
        // spins.
        if (ready < 0 && errno != EINTR) return true;
        // A raised wake descriptor means a stop: false, no grab.
        if (wake_fd >= 0 && fds[1].revents != 0) return false;
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return true;  // the grab tells why
    }
}

}  // namespace platform::capture
