/*
 * Keeps track of marked windows from one window listing to the next and turns them into areas to
 * leave out of a grab. follow_marked compares each new listing with the windows it remembered; a
 * window that left or changed geometry becomes a lingering rectangle with an expiry time, and
 * let_go removes the expired ones. holes_in returns the current and lingering rectangles clipped
 * to an area, and marked_region returns the same set as an Xlib region.
 */
#include "platform/capture/x11_marked_holes.h"

#include <algorithm>

namespace platform::capture {

using x11::StackWindow;

PixelRect grown_rect(const StackWindow& w, uint32_t margin) {
    // The subtraction is done in 64 bits before narrowing, so x = 10 with margin 48 gives -38, and
    // the width grows by 96.
    return {int32_t(w.x - int64_t(margin)), int32_t(w.y - int64_t(margin)), w.width + 2 * margin,
            w.height + 2 * margin};
}

bool let_go(MarkedWindows& marked, std::chrono::steady_clock::time_point now) {
    // erase_if returns how many entries it removed, so true means at least one expired; an entry
    // whose until equals now already counts as expired.
    return std::erase_if(marked.lingering, [&](const Lingering& l) { return l.until <= now; }) > 0;
}

void follow_marked(MarkedWindows& marked, const std::vector<StackWindow>& windows, bool composited, bool first,
                   std::chrono::steady_clock::time_point now) {
    if (composited) {
        auto still_shown = [&](const StackWindow& was) {
            return std::any_of(windows.begin(), windows.end(), [&](const StackWindow& w) {
                // A window must match exactly to count as still shown, so moving or resizing it by
                // one pixel makes its old rectangle linger.
                return w.frame == was.frame && w.viewable && w.marked && w.x == was.x && w.y == was.y &&
                       w.width == was.width && w.height == was.height;
            });
        };
        for (const auto& was : marked.shown)
            if (!still_shown(was)) marked.lingering.push_back({grown_rect(was, kShadowMargin), now + kLinger});
        // A grabber that has just opened cannot know when a hidden marked window left the
        // screen: it may have been a moment ago.
        if (first)
            for (const auto& w : windows)
                if (w.marked && !w.viewable) marked.lingering.push_back({grown_rect(w, kShadowMargin), now + kLinger});
    } else {
        // Without a compositing manager nothing paints a window once it has left, so no rectangle
        // needs to be kept.
        marked.lingering.clear();
    }
    // shown is rebuilt only after the lingering step, because that step reads the previous
    // contents.
    marked.shown.clear();
    for (const auto& w : windows)
        if (w.viewable && w.marked) marked.shown.push_back(w);
}

std::vector<PixelRect> holes_in(const PixelRect& area, const std::vector<StackWindow>& windows,
                                const MarkedWindows& marked, bool composited) {
    std::vector<PixelRect> holes;
    auto add = [&](const PixelRect& r) {
        if (auto inside = intersection(r, area)) holes.push_back(*inside);
    };
    for (const auto& w : windows)
        if (w.viewable && w.marked) add(grown_rect(w, composited ? kShadowMargin : 0));
    for (const auto& l : marked.lingering) add(l.rect);
    return holes;
}

OwnedRegion marked_region(const MarkedWindows& marked, bool composited) {
    OwnedRegion region = new_region();
    for (const auto& w : marked.shown) add_rect(region.get(), grown_rect(w, composited ? kShadowMargin : 0));
    for (const auto& l : marked.lingering) add_rect(region.get(), l.rect);
    return region;
}

}  // namespace platform::capture
