// The screen's pixels as frames take them: BGRA rows whose fourth byte the X server leaves
// undefined, made opaque as they are copied, and a held picture brought up to date by the parts
// read again, telling whether anything changed. For the X11 frame grabber.
#pragma once

#include <cstdint>

#include "platform/image/pixels.h"

namespace platform::capture {

// Copies the rows of `from` into `to` at (x, y), every pixel made opaque, and answers whether any
// differed from what `to` held there.
bool copy_changes(const image::MutablePixelView& from, const image::MutablePixelView& to, uint32_t x, uint32_t y);

// Copies the rows of `from` to `to` (rows `to_stride` bytes apart), every pixel made opaque.
void copy_opaque(const image::MutablePixelView& from, uint8_t* to, uint32_t to_stride);

// Makes every pixel opaque in place.
void make_opaque(const image::MutablePixelView& pixels);

}  // namespace platform::capture
