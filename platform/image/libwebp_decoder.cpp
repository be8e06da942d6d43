/*
 * Decodes a still WebP into packed RGB or RGBA: the header's features decide the channel count,
 * and libwebp writes straight into a buffer sized here. status_name turns libwebp's status codes
 * into the error texts.
 */
#include "platform/image/webp_decoder.h"

#include <webp/decode.h>

#include <string>

namespace platform::image {
namespace {

std::string status_name(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OK: return "ok";
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_SUSPENDED: return "suspended";
        case VP8_STATUS_USER_ABORT: return "user abort";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
    }
    // A code outside the list above still yields text, as its number.
    return "status " + std::to_string(int(status));
}

}  // namespace

base::Result<DecodedImage> decode_webp(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    WebPBitstreamFeatures features;
    if (auto status = WebPGetFeatures(data, bytes.size(), &features); status != VP8_STATUS_OK)
        return base::fail("read webp features: ", status_name(status));
    // Animations are refused before any buffer is sized.
    if (features.has_animation) return base::fail("animated webp is not a still image");

    DecodedImage image;
    image.width = static_cast<uint32_t>(features.width);
    image.height = static_cast<uint32_t>(features.height);
    image.channels = features.has_alpha ? 4 : 3;
    // E.g. 100x50 with alpha: stride 400, buffer 20000 bytes; without alpha 300 and 15000.
    const size_t stride = size_t(image.width) * image.channels;
    image.pixels.resize(stride * image.height);
    // Decoding into our own buffer leaves libwebp nothing to free.
    const uint8_t* decoded =
        features.has_alpha
            ? WebPDecodeRGBAInto(data, bytes.size(), image.pixels.data(), image.pixels.size(), int(stride))
            : WebPDecodeRGBInto(data, bytes.size(), image.pixels.data(), image.pixels.size(), int(stride));
    // A null result gives one fixed text, whatever libwebp's reason.
    if (decoded == nullptr) return base::fail("decode webp: bitstream error");
    return image;
}

}  // namespace platform::image
