/*
 * Keeps one opaque picture, keyed by shot, size and generation. part_to_read picks the area to
 * read again, take copies the read pixels in and reports whether anything changed, and take_black
 * fills the picture with zeros. valid is cleared before the key or the memory changes, so a failed
 * allocation leaves a picture that holds() rejects.
 */
#include "platform/capture/held_picture.h"

#include <algorithm>

#include "platform/capture/grabbed_pixels.h"

namespace platform::capture {

namespace {

std::unexpected<std::string> out_of_memory(uint32_t width, uint32_t height) {
    return base::fail("out of memory for a ", std::to_string(width), "x", std::to_string(height), " picture");
}

}  // namespace

bool HeldPicture::holds(const HeldKey& k) const {
    return valid && key.shot == k.shot && key.width == k.width && key.height == k.height &&
           key.generation == k.generation;
}

std::optional<PixelRect> HeldPicture::part_to_read(const HeldKey& k,
                                                   const std::optional<std::vector<x11::DamagedRect>>& parts) const {
    int32_t left = 0, top = 0, right = int32_t(k.width), bottom = int32_t(k.height);
    if (holds(k) && parts) {
        if (parts->empty()) return std::nullopt;
        // Starts from an inverted box so that the first rectangle sets every edge. For example,
        // parts (10,20,5x5) and (40,0,10x10) give left 10, top 0, right 50 and bottom 25, which is
        // a 40x25 box.
        left = right, top = bottom, right = 0, bottom = 0;
        for (const auto& r : *parts) {
            left = std::min(left, r.x);
            top = std::min(top, r.y);
            right = std::max(right, r.x + int32_t(r.width));
            bottom = std::max(bottom, r.y + int32_t(r.height));
        }
    }
    return PixelRect{left, top, uint32_t(right - left), uint32_t(bottom - top)};
}

base::Result<bool> HeldPicture::take(const HeldKey& k, const image::MutablePixelView& from, const PixelRect& part) {
    const bool same = holds(k);
    if (!same) {
        valid = false;
        key = k;
        // `from` covers all of it.
        if (!resize_for_overwrite(size_t(k.width) * k.height * 4)) return out_of_memory(k.width, k.height);
    }
    // A new picture is taken whole, without comparing it with what the buffer held before.
    bool changed = true;
    // With the same key, only `part` is rewritten and compared, at its offset in the held picture.
    if (same) changed = copy_changes(from, view(), uint32_t(part.x), uint32_t(part.y));
    else copy_opaque(from, pixels.get(), k.width * 4);
    key.generation = k.generation;
    valid = true;
    return changed;
}

base::Status HeldPicture::take_black(const HeldKey& k) {
    valid = false;  // black, never compared
    key = k;
    if (!resize_for_overwrite(size_t(k.width) * k.height * 4)) return out_of_memory(k.width, k.height);
    std::fill_n(pixels.get(), bytes, uint8_t(0));
    valid = true;
    return {};
}

bool HeldPicture::resize_for_overwrite(size_t size) {
    // The same size with memory already held keeps the old pixels, and every caller then
    // overwrites them.
    if (size == bytes && pixels) return true;
    pixels = media::allocate_pixels(size);
    bytes = pixels ? size : 0;
    return bool(pixels);
}

}  // namespace platform::capture
