/*
 * Sets up libx264 to re-encode a movie at a fixed quality and turns pictures the caller fills into
 * packets for a sink. open gets the context, picture and packet from encoder_parts, sets size,
 * pixel format, timing and encoder options, opens the codec and only then gives the picture its
 * buffer. The caller fills writable_picture before each encode, and one final encode with null
 * drains what the encoder still holds.
 */
#include "platform/media/ffmpeg/h264_file_encoder.h"

#include <algorithm>

extern "C" {
#include <libavutil/opt.h>
}

namespace platform::media::ffmpeg {

H264FileEncoder::H264FileEncoder(CodecContextPtr codec, FramePtr picture, PacketPtr packet, int64_t frame_ticks)
    : codec_(std::move(codec)), picture_(std::move(picture)), packet_(std::move(packet)), frame_ticks_(frame_ticks) {}

base::Result<std::unique_ptr<H264FileEncoder>> H264FileEncoder::open(const Settings& settings) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    auto parts = encoder_parts(codec, "libx264");
    if (!parts) return std::unexpected(parts.error());
    auto [context, picture, packet] = std::move(*parts);
    auto& c = *context;
    c.width = settings.width;
    c.height = settings.height;
    c.pix_fmt = AV_PIX_FMT_YUV420P;
    c.time_base = settings.time_base;
    const bool rate_known = settings.frame_rate.num > 0 && settings.frame_rate.den > 0;
    // With no usable rate, 30 per second stands in, both for rate control and for the default
    // packet duration worked out below.
    c.framerate = rate_known ? settings.frame_rate : AVRational{30, 1};
    // Zero lets FFmpeg pick the number of threads.
    c.thread_count = 0;
    c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The quality of the usual quick command-line transcode (constant rate
    // factor 23 at "veryfast"): recordings shrink several times over without
    // visible loss of screen text.
    for (const auto& [key, value] : {std::pair{"preset", "veryfast"}, {"crf", "23"}, {"profile", "high"}}) {
        if (const int err = av_opt_set(c.priv_data, key, value, 0); err < 0)
            return base::fail("set ", key, ": ", av_error(err));
    }
    if (const int err = avcodec_open2(&c, codec, nullptr); err < 0) return base::fail(av_error(err));
    picture->format = c.pix_fmt;
    picture->width = c.width;
    picture->height = c.height;
    if (const int err = av_frame_get_buffer(picture.get(), 0); err < 0) return base::fail(av_error(err));
    // One frame in time-base units, for example a 30/1 rate in 1/90000 is 3000 ticks; a coarse
    // base such as 1/10 at 30/1 rounds to 0, so at least 1 is kept.
    const int64_t frame_ticks = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(c.framerate), c.time_base));
    return std::unique_ptr<H264FileEncoder>(
        new H264FileEncoder(std::move(context), std::move(picture), std::move(packet), frame_ticks));
}

base::Result<AVFrame*> H264FileEncoder::writable_picture() {
    // Copies the buffer when the encoder still holds a reference to it, so filling it cannot
    // change a picture already sent.
    if (const int err = av_frame_make_writable(picture_.get()); err < 0) return base::fail(av_error(err));
    return picture_.get();
}

base::Status H264FileEncoder::encode(AVFrame* picture, const PacketSink& sink) {
    // On a null picture, EOF means the encoder was already drained, so a repeated flush is not an
    // error.
    if (const int err = avcodec_send_frame(codec_.get(), picture); err < 0 && !(picture == nullptr && err == AVERROR_EOF))
        return base::fail(av_error(err));
    for (;;) {
        const int err = avcodec_receive_packet(codec_.get(), packet_.get());
        // EAGAIN means the encoder wants more input; EOF means it has handed out everything after
        // a flush.
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return {};
        if (err < 0) return base::fail(av_error(err));
        if (packet_->duration <= 0) packet_->duration = frame_ticks_;
        auto written = sink(*packet_);
        // Unreferenced before the sink's result is checked, so packet_ is empty for the next
        // receive even after a failure.
        av_packet_unref(packet_.get());
        if (!written) return written;
    }
}

}  // namespace platform::media::ffmpeg
