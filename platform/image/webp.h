// WebP images in memory: screenshots, window thumbnails and keyframes are encoded here, and the
// validator and the tests decode them. Back-end: libwebp_webp.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "platform/image/pixels.h"

namespace platform::image {

// Encodes one lossy WebP file (alpha compressed when the image has any transparency) at
// `quality` (0 to 100) from BGRA or RGBA pixels; padded rows are read up to the visible width
// only. Fails with libwebp's reason, e.g. "picture is 0x10 pixels; WebP takes 1 to 16383 per
// side" or "invalid encoder configuration (quality 120)". Thread-safe.
base::Result<std::vector<uint8_t>> encode_webp(const PixelView& image, float quality);

struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // rows of 4 * width bytes, no padding

    // The pixel at (x, y) as 0xRRGGBBAA.
    uint32_t at(uint32_t x, uint32_t y) const;
};

// Decodes a WebP file to RGBA. Fails with "not a decodable WebP image". Thread-safe.
base::Result<RgbaImage> decode_webp(std::span<const uint8_t> bytes);

}  // namespace platform::image
