/*
 * Turns the server's damage reports into the parts of a grab to read again. parts_inside clips
 * damage to a rectangle and shifts it to that rectangle's origin. cannot_change finds root damage
 * that misses the area or lands wholly in one hole. parts_to_read drops damage a marked window
 * made in its own hole, and adds the holes back when something beneath them may have changed.
 */
#include "platform/capture/x11_changed_parts.h"

#include <algorithm>

#include "platform/capture/x11_region.h"

namespace platform::capture {

namespace {

PixelRect rect_of(const x11::DamagedRect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

std::vector<x11::DamagedRect> parts_inside(const std::vector<x11::DamagedRect>& damaged, const PixelRect& to) {
    std::vector<x11::DamagedRect> inside;
    for (const auto& r : damaged)
        if (auto part = intersection(rect_of(r), to))
            inside.push_back({part->x - to.x, part->y - to.y, part->width, part->height});
    return inside;
}

bool cannot_change(const PixelRect& damage, const PixelRect& area, const std::vector<PixelRect>& holes) {
    const auto inside = intersection(damage, area);
    if (!inside) return true;
    // The damage must fit inside a single hole: damage spread across two adjacent holes still
    // counts as able to change the picture.
    return std::any_of(holes.begin(), holes.end(), [&](const PixelRect& h) { return contains(h, *inside); });
}

void parts_to_read(std::vector<x11::DamagedRect>& parts, const std::vector<PixelRect>& holes, const PixelRect& area,
                   bool beneath_watched, bool beneath_quiet) {
    if (beneath_watched) {
        std::erase_if(parts, [&](const x11::DamagedRect& r) {
            // Parts are area-relative while holes are in root coordinates, so each part is moved
            // back by the area's origin before the test.
            const PixelRect on_screen{r.x + area.x, r.y + area.y, r.width, r.height};
            return std::any_of(holes.begin(), holes.end(), [&](const PixelRect& h) { return contains(h, on_screen); });
        });
    }
    if (!beneath_quiet)
        for (const auto& h : holes) parts.push_back({h.x - area.x, h.y - area.y, h.width, h.height});
}

}  // namespace platform::capture
