/*
 * Copies 32-bit pixels row by row and sets each pixel's top byte to 0xFF, so the undefined fourth
 * byte always reads opaque. copy_changes also compares each written pixel with the one it
 * replaces, and make_opaque runs copy_opaque with the source as its own target.
 */
#include "platform/capture/grabbed_pixels.h"

#include <cstddef>

namespace platform::capture {

bool copy_changes(const image::MutablePixelView& from, const image::MutablePixelView& to, uint32_t x, uint32_t y) {
    bool differed = false;
    for (uint32_t row = 0; row < from.height; ++row) {
        const auto* source = reinterpret_cast<const uint32_t*>(from.data + size_t(row) * from.stride);
        auto* target = reinterpret_cast<uint32_t*>(to.data + size_t(y + row) * to.stride) + x;
        for (uint32_t i = 0; i < from.width; ++i) {
            // The comparison uses the opaque value, so a pixel that differs only in its undefined
            // fourth byte counts as unchanged.
            const uint32_t pixel = source[i] | 0xFF000000u;
            differed |= target[i] != pixel;
            target[i] = pixel;
        }
    }
    return differed;
}

void copy_opaque(const image::MutablePixelView& from, uint8_t* to, uint32_t to_stride) {
    for (uint32_t y = 0; y < from.height; ++y) {
        const auto* source = reinterpret_cast<const uint32_t*>(from.data + size_t(y) * from.stride);
        auto* target = reinterpret_cast<uint32_t*>(to + size_t(y) * to_stride);
        for (uint32_t x = 0; x < from.width; ++x) target[x] = source[x] | 0xFF000000u;
    }
}

void make_opaque(const image::MutablePixelView& pixels) {
    copy_opaque(pixels, pixels.data, pixels.stride);
}

}  // namespace platform::capture
