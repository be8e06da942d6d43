/*
 * Draws the XFixes pointer image into a frame and records where and which it was. draw_cursor puts
 * the image's hotspot at the pointer's position relative to the frame's origin and blends it in
 * pixel by pixel. mark_of keeps the same corner, size and serial for comparing frames, and
 * overlaps tests that rectangle against another.
 */
#include "platform/capture/x11_cursor.h"

namespace platform::capture {

void draw_cursor(const XFixesCursorImage* cursor, const image::MutablePixelView& pixels, int origin_x, int origin_y) {
    if (!cursor) return;
    // Pointer at (500,300) with hotspot (4,4) and a frame at (480,280) puts the image's corner at
    // (16,16).
    const int left = cursor->x - cursor->xhot - origin_x;
    const int top = cursor->y - cursor->yhot - origin_y;
    for (int cy = 0; cy < cursor->height; ++cy) {
        const int y = top + cy;
        if (y < 0 || y >= int(pixels.height)) continue;
        for (int cx = 0; cx < cursor->width; ++cx) {
            const int x = left + cx;
            if (x < 0 || x >= int(pixels.width)) continue;
            // Xlib hands the 32-bit pixels out in longs.
            const auto argb = uint32_t(cursor->pixels[size_t(cy) * cursor->width + cx]);
            const uint32_t alpha = argb >> 24;
            if (alpha == 0) continue;
            uint8_t* p = pixels.data + size_t(y) * pixels.stride + size_t(x) * 4;
            for (int c = 0; c < 3; ++c) {
                const uint32_t source = (argb >> (8 * c)) & 0xFF;
                // The source is premultiplied, so only the frame's byte is scaled by 255−alpha,
                // rounded. Byte c of the frame pixel takes byte c of the ARGB value, blue first.
                p[c] = uint8_t(source + (p[c] * (255 - alpha) + 127) / 255);
            }
        }
    }
}

std::optional<CursorMark> mark_of(const XFixesCursorImage* cursor) {
    if (!cursor) return std::nullopt;
    return CursorMark{cursor->x - cursor->xhot, cursor->y - cursor->yhot, cursor->width, cursor->height,
                      cursor->cursor_serial};
}

bool overlaps(const std::optional<CursorMark>& mark, const PixelRect& rect) {
    // The sums are widened to 64 bits so that a position plus a large width cannot wrap.
    return mark && mark->x < rect.x + int64_t(rect.width) && rect.x < mark->x + int64_t(mark->width) &&
           mark->y < rect.y + int64_t(rect.height) && rect.y < mark->y + int64_t(mark->height);
}

void draw_cursor_now(::Display* display, const image::MutablePixelView& pixels, int origin_x, int origin_y) {
    const CursorImage cursor(XFixesGetCursorImage(display));
    draw_cursor(cursor.get(), pixels, origin_x, origin_y);
}

}  // namespace platform::capture
