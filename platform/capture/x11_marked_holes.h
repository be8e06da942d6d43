// Where the marked windows are left out of an area: the rectangles they show in, grown by a
// compositing manager's shadow while one runs, and those a manager may still show for a while
// after a marked window left them. Plain records and functions over the window listings, for the
// X11 frame grabber.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/capture/frame_grabber.h"
#include "platform/capture/x11_region.h"
#include "platform/x11/window_stack.h"

namespace platform::capture {

// How far a compositing manager's shadow of a window may reach past the window's edges (the
// common managers' default shadows reach 15 to 25 pixels): while one runs, that much around a
// marked window is left out too.
constexpr uint32_t kShadowMargin = 48;
// How long a compositing manager may go on showing a marked window that left (its lag behind the
// server, a fade-out of some 300 ms), with room for a busy machine.
constexpr auto kLinger = std::chrono::milliseconds(1500);

// Where a marked window was shown while a compositing manager ran, until kLinger after it left
// (unmapped, moved, resized, destroyed): the manager still shows it for a while (its next
// repaint, a fade), so frames leave that rectangle out too.
struct Lingering {
    PixelRect rect;  // grown by kShadowMargin, root coordinates
    std::chrono::steady_clock::time_point until;
};

// The marked windows as the listing looked at last showed them, and where they linger.
struct MarkedWindows {
    std::vector<x11::StackWindow> shown;
    std::vector<Lingering> lingering;
};

// The window's rectangle grown by `margin` on every side.
PixelRect grown_rect(const x11::StackWindow& w, uint32_t margin);

// Lets the lingering rectangles whose time is up go; answers whether any did.
bool let_go(MarkedWindows& marked, std::chrono::steady_clock::time_point now);

// Follows a new listing of the windows: while a manager runs (`composited`), each marked window
// shown before that is no longer shown just so lingers, and so does every hidden marked window
// of a grabber's `first` listing (it cannot know when that one left); without one nothing
// lingers.
void follow_marked(MarkedWindows& marked, const std::vector<x11::StackWindow>& windows, bool composited, bool first,
                   std::chrono::steady_clock::time_point now);

// The rectangles to leave out of `area` (root coordinates, cut to it): the marked windows shown
// in `windows` (grown by kShadowMargin while a manager runs) and the lingering ones.
std::vector<PixelRect> holes_in(const PixelRect& area, const std::vector<x11::StackWindow>& windows,
                                const MarkedWindows& marked, bool composited);

// Where marked windows show now or linger, root coordinates.
OwnedRegion marked_region(const MarkedWindows& marked, bool composited);

}  // namespace platform::capture
