// Rectangles of the desktop, and client-side regions (Xlib's) for clipping RENDER pictures. For
// the X11 frame grabber.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>

#include "platform/capture/frame_grabber.h"
#include "platform/x11/window_stack.h"
#include "platform/x11/xlib.h"

namespace platform::capture {

// Where two rectangles meet; none when they do not.
std::optional<PixelRect> intersection(const PixelRect& a, const PixelRect& b);
// Whether `outer` holds all of `inner`.
bool contains(const PixelRect& outer, const PixelRect& inner);
// Whether the window's rectangle meets `r`.
bool intersects(const x11::StackWindow& w, const PixelRect& r);

struct FreeRegion {
    void operator()(Region region) const { XDestroyRegion(region); }
};
using OwnedRegion = std::unique_ptr<std::remove_pointer_t<Region>, FreeRegion>;
inline OwnedRegion new_region() { return OwnedRegion(XCreateRegion()); }

// Adds `rect` to `region`, cut to the 16-bit numbers a region holds.
void add_rect(Region region, const PixelRect& rect);

}  // namespace platform::capture
