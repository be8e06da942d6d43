/*
 * Encodes RGBA pixels as lossy WebP at a given quality, alpha compressed, into a memory writer
 * whose bytes are copied out; picture and writer are freed on every return path.
 */
#include <webp/encode.h>

#include <memory>

#include "platform/image/keyframe_webp.h"

namespace platform::image {
namespace {

struct PictureFree {
    // Frees the picture's pixel buffers, then the heap object itself.
    void operator()(WebPPicture* p) const {
        WebPPictureFree(p);
        delete p;
    }
};

}  // namespace

base::Result<std::vector<uint8_t>> encode_keyframe_webp(const RgbaImage& image, float quality) {
    WebPConfig config;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, quality)) return base::fail("WebP encoder version mismatch");
    config.alpha_compression = 1;
    std::unique_ptr<WebPPicture, PictureFree> picture(new WebPPicture);
    if (!WebPPictureInit(picture.get())) return base::fail("WebP encoder version mismatch");
    picture->use_argb = 1;
    picture->width = int(image.width);
    picture->height = int(image.height);
    if (!WebPPictureImportRGBA(picture.get(), image.rgba.data(), int(image.width) * 4))
        return base::fail("WebP import failed: out of memory");
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    // Clears the writer's buffer on each exit, including after the copy below.
    std::unique_ptr<WebPMemoryWriter, void (*)(WebPMemoryWriter*)> owned(&writer, WebPMemoryWriterClear);
    picture->writer = WebPMemoryWrite;
    picture->custom_ptr = &writer;
    if (!WebPEncode(&config, picture.get()))
        return base::fail("WebP encoding failed (error ", std::to_string(int(picture->error_code)), ")");
    return std::vector<uint8_t>(writer.mem, writer.mem + writer.size);
}

}  // namespace platform::image
