// The image-codec role on libavcodec (its image decoders and PNG encoder)
// and libswscale (Lanczos resizing).
#include <cstring>

#include "platform/image/raster.h"
#include "platform/media/ffmpeg/handles.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace platform::image {
namespace {

using namespace platform::media::ffmpeg;

// True when `magic` sits at offset `at`; the length test runs first, so for 10 bytes, at 8 and
// "WEBP", 10 < 12 answers false without reading.
bool starts_with(std::span<const uint8_t> bytes, std::string_view magic, size_t at = 0) {
    return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// Picks the decoder from the leading signature bytes alone; an unknown signature gives
// AV_CODEC_ID_NONE, which decode_image reports as its own error.
AVCodecID codec_of(std::span<const uint8_t> bytes) {
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return AV_CODEC_ID_PNG;
    if (starts_with(bytes, "\xff\xd8\xff")) return AV_CODEC_ID_MJPEG;
    // These signatures hold a zero byte, so the length 4 is given; a view built from the literal
    // alone would stop at the zero.
    if (starts_with(bytes, std::string_view("II*\0", 4)) || starts_with(bytes, std::string_view("MM\0*", 4)))
        return AV_CODEC_ID_TIFF;
    // WebP needs both the container tag at offset 0 and the form type at offset 8.
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) return AV_CODEC_ID_WEBP;
    if (starts_with(bytes, "GIF8")) return AV_CODEC_ID_GIF;
    if (starts_with(bytes, "BM")) return AV_CODEC_ID_BMP;
    return AV_CODEC_ID_NONE;
}

// Converts (and scales) a picture into RGBA of the given size.
base::Result<RgbaImage> to_rgba(const uint8_t* const* planes, const int* strides, AVPixelFormat format, Size from,
                                Size to, int flags) {
    // Source format and size to RGBA at the target size, with the caller's filter plus accurate
    // rounding and full chroma interpolation.
    SwsPtr scaler(sws_getContext(int(from.width), int(from.height), format, int(to.width), int(to.height),
                                 AV_PIX_FMT_RGBA, flags | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                 nullptr));
    if (!scaler) return base::fail("no pixel converter for this image");
    RgbaImage out{to.width, to.height, std::vector<uint8_t>(size_t(to.width) * to.height * 4)};
    uint8_t* dst[4] = {out.rgba.data()};
    const int dst_stride[4] = {int(to.width) * 4};
    sws_scale(scaler.get(), planes, strides, 0, int(from.height), dst, dst_stride);
    return out;
}

// Sends the whole file as one packet and keeps the first picture that comes out; for GIF that is
// the first frame.
base::Result<FramePtr> decode_one(AVCodecID id, std::span<const uint8_t> bytes) {
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec) return base::fail(av_error(AVERROR_DECODER_NOT_FOUND));
    CodecContextPtr context(avcodec_alloc_context3(codec));
    PacketPtr packet = make_packet();
    FramePtr frame = make_frame();
    if (!context || !packet || !frame) return base::fail(av_error(AVERROR(ENOMEM)));
    if (const int err = avcodec_open2(context.get(), codec, nullptr); err < 0) return base::fail(av_error(err));
    // av_new_packet adds the zeroed padding libavcodec may read past the end, so the bytes are
    // copied in rather than wrapped.
    if (const int err = av_new_packet(packet.get(), int(bytes.size())); err < 0) return base::fail(av_error(err));
    std::memcpy(packet->data, bytes.data(), bytes.size());
    int err = avcodec_send_packet(context.get(), packet.get());
    if (err < 0) return base::fail(av_error(err));
    err = avcodec_receive_frame(context.get(), frame.get());
    // EAGAIN means the decoder wants more input first; a null packet ends the input and drains the
    // picture it holds.
    if (err == AVERROR(EAGAIN)) {
        avcodec_send_packet(context.get(), nullptr);
        err = avcodec_receive_frame(context.get(), frame.get());
    }
    // EOF after draining means the bytes gave no picture, reported as invalid data.
    if (err < 0) return base::fail(av_error(err == AVERROR_EOF ? AVERROR_INVALIDDATA : err));
    return frame;
}

}  // namespace

base::Result<RgbaImage> decode_image(std::span<const uint8_t> bytes) {
    quiet_library_logs();
    const AVCodecID id = codec_of(bytes);
    if (id == AV_CODEC_ID_NONE) return base::fail("the image format could not be determined");
    auto frame = decode_one(id, bytes);
    if (!frame) return std::unexpected(frame.error());
    const AVFrame& f = **frame;
    const Size size{uint32_t(f.width), uint32_t(f.height)};
    // Equal sizes: only the pixel format changes, so point sampling suffices.
    return to_rgba(f.data, f.linesize, AVPixelFormat(f.format), size, size, SWS_POINT);
}

base::Result<std::vector<uint8_t>> encode_png(const RgbaImage& image) {
    quiet_library_logs();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) return base::fail(av_error(AVERROR_ENCODER_NOT_FOUND));
    CodecContextPtr context(avcodec_alloc_context3(codec));
    PacketPtr packet = make_packet();
    FramePtr frame = make_frame();
    if (!context || !packet || !frame) return base::fail(av_error(AVERROR(ENOMEM)));
    context->width = int(image.width);
    context->height = int(image.height);
    context->pix_fmt = AV_PIX_FMT_RGBA;
    // Encoders will not open without a time base; one picture needs no real one.
    context->time_base = {1, 1};
    if (const int err = avcodec_open2(context.get(), codec, nullptr); err < 0) return base::fail(av_error(err));
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = int(image.width);
    frame->height = int(image.height);
    if (const int err = av_frame_get_buffer(frame.get(), 0); err < 0) return base::fail(av_error(err));
    // The frame buffer may pad its rows, so pixels are copied row by row from the packed image's
    // rows of width * 4 bytes.
    av_image_copy_plane(frame->data[0], frame->linesize[0], image.rgba.data(), int(image.width) * 4,
                        int(image.width) * 4, int(image.height));
    if (const int err = avcodec_send_frame(context.get(), frame.get()); err < 0) return base::fail(av_error(err));
    // One frame yields one packet holding the whole PNG file.
    if (const int err = avcodec_receive_packet(context.get(), packet.get()); err < 0) return base::fail(av_error(err));
    return std::vector<uint8_t>(packet->data, packet->data + packet->size);
}

// A one-plane view of the packed pixels, RGBA to RGBA, so only the size changes, e.g. 1000x500 to
// 200x100.
base::Result<RgbaImage> resize_lanczos3(const RgbaImage& image, Size size) {
    const uint8_t* planes[4] = {image.rgba.data()};
    const int strides[4] = {int(image.width) * 4};
    return to_rgba(planes, strides, AV_PIX_FMT_RGBA, {image.width, image.height}, size, SWS_LANCZOS);
}

}  // namespace platform::image
