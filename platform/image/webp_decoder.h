// Decoding still WebP images into plain pixels. Back-end: libwebp_decoder.cpp.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace platform::image {

// 8-bit pixels, rows top to bottom without padding: 4 bytes (R, G, B, A) per
// pixel for an image with alpha, 3 (R, G, B) for one without.
struct DecodedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;  // 3 or 4
    std::vector<uint8_t> pixels;
};

// Decodes a still WebP image. Fails with "read webp features: …" when the
// bytes are no WebP bitstream, "animated webp is not a still image" for an
// animation, and "decode webp: …" when the bitstream is damaged.
// Thread-safe.
base::Result<DecodedImage> decode_webp(std::string_view bytes);

}  // namespace platform::image
