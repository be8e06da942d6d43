/*
 * Encodes BGRA or RGBA views as lossy WebP and decodes WebP into packed RGBA through libwebp.
 * encode_webp checks sizes, pixels and stride before libwebp sees them, then builds and validates
 * a config, imports the rows into a stack picture and writes into a memory writer; small deleters
 * free libwebp's buffers on every return path, and encoding_error turns libwebp's codes into the
 * texts callers see.
 */
#include <webp/decode.h>
#include <webp/encode.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/image/webp.h"

namespace platform::image {

namespace {

struct PictureFree {
    // Frees only the picture's internal buffers; the picture itself lives on the stack.
    void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};
struct WriterClear {
    void operator()(WebPMemoryWriter* writer) const { WebPMemoryWriterClear(writer); }
};
struct WebPBytesFree {
    void operator()(uint8_t* bytes) const { WebPFree(bytes); }
};

// VP8_ENC_ERROR_LAST and any code outside the list fall to the numbered text below.
std::string encoding_error(WebPEncodingError code) {
    switch (code) {
    case VP8_ENC_OK: return "no error";
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory while writing the bitstream";
    case VP8_ENC_ERROR_NULL_PARAMETER: return "missing picture or configuration";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "invalid encoder configuration";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "invalid picture size";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "first partition larger than 512 KiB";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "partition larger than 16 MiB";
    case VP8_ENC_ERROR_BAD_WRITE: return "cannot write the encoded bytes";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "encoded file larger than 4 GiB";
    case VP8_ENC_ERROR_USER_ABORT: return "encoding aborted";
    case VP8_ENC_ERROR_LAST: break;
    }
    return "libwebp error " + std::to_string(int(code));
}

std::string size_text(uint32_t width, uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

base::Result<std::vector<uint8_t>> encode_webp(const PixelView& image, float quality) {
    // WebP sides run from 1 to WEBP_MAX_DIMENSION; e.g. 0x10 fails with its size in the text.
    if (image.width == 0 || image.height == 0 || image.width > WEBP_MAX_DIMENSION ||
        image.height > WEBP_MAX_DIMENSION)
        return base::fail("picture is ", size_text(image.width, image.height),
                          " pixels; WebP takes 1 to ", std::to_string(WEBP_MAX_DIMENSION),
                          " per side");
    if (image.data == nullptr) return base::fail("picture has no pixels");
    // Each row must hold width * 4 bytes; extra stride bytes are padding.
    if (image.stride < image.width * 4)
        return base::fail("rows of ", std::to_string(image.stride), " bytes are shorter than ",
                          std::to_string(image.width), " pixels");

    WebPConfig config;
    if (!WebPConfigInit(&config)) return base::fail("libwebp version mismatch");
    config.lossless = 0;
    config.alpha_compression = 1;
    config.quality = quality;
    // Validation rejects an out-of-range quality; %g prints 120.0 as "120" in the error.
    if (!WebPValidateConfig(&config)) {
        char shown[32];
        std::snprintf(shown, sizeof shown, "%g", double(quality));
        return base::fail(encoding_error(VP8_ENC_ERROR_INVALID_CONFIGURATION), " (quality ",
                          shown, ")");
    }

    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return base::fail("libwebp version mismatch");
    std::unique_ptr<WebPPicture, PictureFree> picture_owner(&picture);
    picture.width = int(image.width);
    picture.height = int(image.height);
    // Importing reads each row up to the width and converts it once; no packed copy needed.
    const int imported = image.order == ChannelOrder::Bgra
                             ? WebPPictureImportBGRA(&picture, image.data, int(image.stride))
                             : WebPPictureImportRGBA(&picture, image.data, int(image.stride));
    // An import failure sets the picture's error code, reported in words.
    if (!imported) return base::fail(encoding_error(picture.error_code));

    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    std::unique_ptr<WebPMemoryWriter, WriterClear> writer_owner(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    // writer_owner clears the encoded bytes on return, after the copy below.
    if (!WebPEncode(&config, &picture)) return base::fail(encoding_error(picture.error_code));
    return std::vector<uint8_t>(writer.mem, writer.mem + writer.size);
}

uint32_t RgbaImage::at(uint32_t x, uint32_t y) const {
    // Callers keep x < width and y < height; e.g. bytes 0x11, 0x22, 0x33, 0x44 give 0x11223344.
    const uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

base::Result<RgbaImage> decode_webp(std::span<const uint8_t> bytes) {
    int width = 0;
    int height = 0;
    // The buffer comes from libwebp and must go back through WebPFree, which the deleter does on
    // every path.
    std::unique_ptr<uint8_t, WebPBytesFree> pixels(
        WebPDecodeRGBA(bytes.data(), bytes.size(), &width, &height));
    if (!pixels || width <= 0 || height <= 0) return base::fail("not a decodable WebP image");
    RgbaImage image{.width = uint32_t(width), .height = uint32_t(height)};
    // Copies width * height * 4 bytes, the packed RGBA size libwebp returned.
    image.rgba.assign(pixels.get(), pixels.get() + size_t(width) * size_t(height) * 4);
    return image;
}

}  // namespace platform::image
