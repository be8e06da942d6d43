// Which parts of a grabbed picture may have changed, from what the server reports (DAMAGE) and
// where the marked windows are left out: plain functions over rectangles, for the X11 frame
// grabber's grabs of what changed.
#pragma once

#include <vector>

#include "platform/capture/frame_grabber.h"
#include "platform/x11/damage.h"

namespace platform::capture {

// The damaged rectangles (a drawable's coordinates) cut to `to` and moved to its origin.
std::vector<x11::DamagedRect> parts_inside(const std::vector<x11::DamagedRect>& damaged, const PixelRect& to);

// Whether root damage at `damage` cannot change the picture of `area` with `holes` left out (root
// coordinates): it lies wholly outside the area, or where it meets the area wholly inside one hole
// (a marked window painting itself, a camera picture).
bool cannot_change(const PixelRect& damage, const PixelRect& area, const std::vector<PixelRect>& holes);

// The parts of `area` to read again (area-relative), from the screen's damaged `parts` and the
// holes (root coordinates). While every window beneath the holes is watched (`beneath_watched`),
// the screen's damage wholly inside a hole is the marked window's own painting and changes nothing
// beneath: it is dropped. What lies under a hole comes from the windows' own pixels, whose changes
// the screen's damage does not show while they are covered, so the holes are read again unless
// nothing told of a change beneath them (`beneath_quiet`).
void parts_to_read(std::vector<x11::DamagedRect>& parts, const std::vector<PixelRect>& holes, const PixelRect& area,
                   bool beneath_watched, bool beneath_quiet);

}  // namespace platform::capture
