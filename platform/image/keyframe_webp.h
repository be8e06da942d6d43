// Lossy WebP encoding of keyframes: RGBA in, the WebP file's bytes out.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "platform/image/rgba_image.h"

namespace platform::image {

// Quality 0..100, the encoder's defaults otherwise, alpha compressed. The
// error names the encoder's failure.
base::Result<std::vector<uint8_t>> encode_keyframe_webp(const RgbaImage& image, float quality);

}  // namespace platform::image
