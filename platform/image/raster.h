// The image-codec role for stills: decoding an image whatever its format,
// PNG encoding and high-quality resizing. Used by posters, keyframes and the
// thumbnail helper.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "platform/image/rgba_image.h"

namespace platform::image {

// Decodes PNG, JPEG, TIFF, WebP, BMP or GIF (the first frame), recognised by
// the bytes themselves. The error is the decoder's text.
base::Result<RgbaImage> decode_image(std::span<const uint8_t> bytes);

// A lossless PNG of the picture. The error is the encoder's text.
base::Result<std::vector<uint8_t>> encode_png(const RgbaImage& image);

// The picture scaled to exactly `size` with a three-lobed Lanczos filter.
base::Result<RgbaImage> resize_lanczos3(const RgbaImage& image, Size size);

}  // namespace platform::image
