// The pointer in grabbed frames: its image (XFixes) blended into the pixels, and where and which
// it was, so that a frame whose pointer moved or changed shape counts as changed though no pixel
// of the screen did. For the X11 frame grabber.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/capture/frame_grabber.h"
#include "platform/image/pixels.h"
#include "platform/x11/xlib.h"

namespace platform::capture {

struct FreeCursorImage {
    void operator()(XFixesCursorImage* image) const { XFree(image); }
};
// The pointer's image as XFixesGetCursorImage hands it out.
using CursorImage = std::unique_ptr<XFixesCursorImage, FreeCursorImage>;

// Blends the pointer's image (premultiplied ARGB) into `pixels`, whose top-left corner lies at
// (origin_x, origin_y) on the screen; the parts outside them are left out. Nothing without one.
void draw_cursor(const XFixesCursorImage* cursor, const image::MutablePixelView& pixels, int origin_x, int origin_y);

// The pointer as it is now (one round trip), drawn in as draw_cursor does.
void draw_cursor_now(::Display* display, const image::MutablePixelView& pixels, int origin_x, int origin_y);

// Where the pointer was drawn, in screen coordinates, and which image (the server's serial).
struct CursorMark {
    int x = 0, y = 0;
    uint32_t width = 0, height = 0;
    unsigned long serial = 0;
    friend bool operator==(const CursorMark&, const CursorMark&) = default;
};

std::optional<CursorMark> mark_of(const XFixesCursorImage* cursor);

// Whether the pointer, drawn where `mark` says, shows in `rect` (screen coordinates).
bool overlaps(const std::optional<CursorMark>& mark, const PixelRect& rect);

}  // namespace platform::capture
