#include "platform/media/ffmpeg/aac_encoder.h"

#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace platform::media::ffmpeg {

AacEncoder::AacEncoder(CodecContextPtr codec, std::unique_ptr<AudioTimeline> timeline, FramePtr frame,
                       PacketPtr packet)
    : codec_(std::move(codec)), timeline_(std::move(timeline)), frame_(std::move(frame)), packet_(std::move(packet)) {}

base::Result<std::unique_ptr<AacEncoder>> AacEncoder::open(const AudioInput& input) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    auto parts = encoder_parts(codec, "AAC");
    if (!parts) return std::unexpected(parts.error());
    auto [context, frame, packet] = std::move(*parts);
    auto& c = *context;
    c.sample_fmt = AV_SAMPLE_FMT_FLTP;
    c.sample_rate = int(input.sample_rate);
    av_channel_layout_default(&c.ch_layout, int(input.channels));
    c.bit_rate = input.bitrate;
    c.time_base = {1, c.sample_rate};
    c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int err = avcodec_open2(&c, codec, nullptr); err < 0) return base::fail(av_error(err));

    frame->format = c.sample_fmt;
    frame->nb_samples = c.frame_size;
    frame->sample_rate = c.sample_rate;
    if (const int err = av_channel_layout_copy(&frame->ch_layout, &c.ch_layout); err < 0)
        return base::fail(av_error(err));
    if (const int err = av_frame_get_buffer(frame.get(), 0); err < 0) return base::fail(av_error(err));
    auto timeline = AudioTimeline::create(c.sample_rate, int(input.channels));
    if (!timeline) return std::unexpected(timeline.error());
    return std::unique_ptr<AacEncoder>(
        new AacEncoder(std::move(context), std::move(*timeline), std::move(frame), std::move(packet)));
}

base::Status AacEncoder::add(const PcmView& pcm, int64_t position, const PacketSink& sink) {
    if (auto added = timeline_->add(pcm, position); !added) return base::context("encode audio: ", added);
    return encode_whole_frames(sink);
}

base::Status AacEncoder::fill_silence_until(int64_t position, const PacketSink& sink) {
    if (auto filled = timeline_->fill_to(position); !filled) return base::context("encode audio: ", filled);
    return encode_whole_frames(sink);
}

base::Status AacEncoder::add(const AudioBuffer& buffer, int64_t position, const PacketSink& sink) {
    if (!buffer.well_formed()) return base::fail("encode audio: malformed audio buffer");
    const size_t plane_bytes = size_t(buffer.frames) * bytes_per_sample(buffer.format);
    const uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
    const size_t count = buffer.planar ? std::min<size_t>(buffer.channels, AV_NUM_DATA_POINTERS) : 1;
    if (buffer.planar && buffer.channels > AV_NUM_DATA_POINTERS) return base::fail("encode audio: too many audio channels");
    for (size_t p = 0; p < count; ++p) planes[p] = buffer.data.data() + p * plane_bytes;
    const PcmView pcm{sample_format_of(buffer), int(buffer.sample_rate), int(buffer.channels), int(buffer.frames),
                      planes};
    return add(pcm, position, sink);
}

base::Status AacEncoder::encode_whole_frames(const PacketSink& sink) {
    while (timeline_->available() >= codec_->frame_size) {
        if (const int err = av_frame_make_writable(frame_.get()); err < 0)
            return base::fail("encode audio: ", av_error(err));
        frame_->pts = timeline_->read_position();
        timeline_->read(reinterpret_cast<float* const*>(frame_->extended_data), codec_->frame_size);
        if (auto sent = send(frame_.get(), sink); !sent) return sent;
    }
    return {};
}

base::Status AacEncoder::flush(const PacketSink& sink) {
    if (auto drained = timeline_->drain(); !drained) return base::context("encode audio: ", drained);
    if (auto encoded = encode_whole_frames(sink); !encoded) return encoded;
    if (timeline_->available() > 0) {
        if (auto padded = timeline_->pad_to(codec_->frame_size); !padded) return base::context("encode audio: ", padded);
        if (auto encoded = encode_whole_frames(sink); !encoded) return encoded;
    }
    return send(nullptr, sink);
}

base::Status AacEncoder::send(AVFrame* frame, const PacketSink& sink) {
    if (const int err = avcodec_send_frame(codec_.get(), frame); err < 0 && !(frame == nullptr && err == AVERROR_EOF))
        return base::fail("encode audio: ", av_error(err));
    for (;;) {
        const int err = avcodec_receive_packet(codec_.get(), packet_.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return {};
        if (err < 0) return base::fail("encode audio: ", av_error(err));
        auto written = sink(*packet_);
        av_packet_unref(packet_.get());
        if (!written) return written;
    }
}

}  // namespace platform::media::ffmpeg
