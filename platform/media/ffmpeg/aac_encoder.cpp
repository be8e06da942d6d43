#include "platform/media/ffmpeg/aac_encoder.h"

#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace platform::media::ffmpeg {
namespace {

// Silent frames sent in a row before the packet for one counts as silence after silence: the
// encoder answers a frame later, and its transform overlaps the frame before.
constexpr int kSilentFramesBeforeRepeat = 3;

}  // namespace

AacEncoder::AacEncoder(CodecContextPtr codec, std::unique_ptr<AudioTimeline> timeline, FramePtr frame,
                       PacketPtr packet)
    : codec_(std::move(codec)),
      timeline_(std::move(timeline)),
      frame_(std::move(frame)),
      packet_(std::move(packet)),
      silent_packet_(make_packet()) {}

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
        const bool silent = frame_is_silent();
        if (silent && silent_packet_->data && silent_frames_sent_ >= kSilentFramesBeforeRepeat) {
            if (auto repeated = repeat_silence(sink); !repeated) return repeated;
            continue;
        }
        silent_frames_sent_ = silent ? silent_frames_sent_ + 1 : 0;
        if (auto sent = send(frame_.get(), sink); !sent) return sent;
    }
    return {};
}

bool AacEncoder::frame_is_silent() const {
    const int channels = frame_->ch_layout.nb_channels;
    for (int c = 0; c < channels; ++c) {
        const auto* samples = reinterpret_cast<const float*>(frame_->extended_data[c]);
        for (int i = 0; i < frame_->nb_samples; ++i)
            if (samples[i] != 0.0f) return false;
    }
    return true;
}

// The packet made for silence decodes to silence wherever it follows silence: AAC frames share
// nothing but the overlap of their transforms, which silence leaves at zero. The encoder, not
// woken meanwhile, still holds the last silent frame it was sent; the packet it gives for that
// frame once sound comes back fills the next slot (see write).
base::Status AacEncoder::repeat_silence(const PacketSink& sink) {
    if (const int err = av_packet_ref(packet_.get(), silent_packet_.get()); err < 0)
        return base::fail("encode audio: ", av_error(err));
    packet_->pts = packet_->dts = frame_->pts + silent_offset_;
    auto written = write(*packet_, sink);
    av_packet_unref(packet_.get());
    return written;
}

base::Status AacEncoder::flush(const PacketSink& sink) {
    if (auto drained = timeline_->drain(); !drained) return base::context("encode audio: ", drained);
    if (auto encoded = encode_whole_frames(sink); !encoded) return encoded;
    if (auto last = encode_last_frame(sink); !last) return last;
    return send(nullptr, sink);
}

// The samples short of a whole frame go out as a short frame: the encoder pads it itself and
// gives its packet only their length, so the track (and the edit list the muxer writes from it)
// ends at the last sample added, not at the padding. A track that ends mid-frame and the track
// that follows it on the same timeline then meet sample for sample.
base::Status AacEncoder::encode_last_frame(const PacketSink& sink) {
    const int rest = int(timeline_->available());
    if (rest <= 0) return {};
    if (!(codec_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
        if (auto padded = timeline_->pad_to(codec_->frame_size); !padded) return base::context("encode audio: ", padded);
        return encode_whole_frames(sink);
    }
    if (const int err = av_frame_make_writable(frame_.get()); err < 0) return base::fail("encode audio: ", av_error(err));
    frame_->pts = timeline_->read_position();
    frame_->nb_samples = timeline_->read(reinterpret_cast<float* const*>(frame_->extended_data), rest);
    auto sent = send(frame_.get(), sink);
    frame_->nb_samples = codec_->frame_size;
    return sent;
}

base::Status AacEncoder::send(AVFrame* frame, const PacketSink& sink) {
    if (const int err = avcodec_send_frame(codec_.get(), frame); err < 0 && !(frame == nullptr && err == AVERROR_EOF))
        return base::fail("encode audio: ", av_error(err));
    for (;;) {
        const int err = avcodec_receive_packet(codec_.get(), packet_.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return {};
        if (err < 0) return base::fail("encode audio: ", av_error(err));
        // Silence after silence: kept, once the encoder's history holds nothing else either.
        if (frame != nullptr && silent_frames_sent_ >= kSilentFramesBeforeRepeat && !silent_packet_->data &&
            !(packet_->flags & AV_PKT_FLAG_DISCARD) && packet_->side_data_elems == 0) {
            if (const int ref = av_packet_ref(silent_packet_.get(), packet_.get()); ref < 0)
                return base::fail("encode audio: ", av_error(ref));
            silent_offset_ = packet_->pts - frame->pts;
        }
        auto written = write(*packet_, sink);
        av_packet_unref(packet_.get());
        if (!written) return written;
    }
}

// A packet the encoder stamps before the track's end is the silent frame it held while silence
// was repeated: it belongs in the next slot.
base::Status AacEncoder::write(AVPacket& packet, const PacketSink& sink) {
    if (next_pts_ && packet.pts != AV_NOPTS_VALUE && packet.pts < *next_pts_) {
        packet.dts = packet.dts - packet.pts + *next_pts_;
        packet.pts = *next_pts_;
    }
    if (packet.pts != AV_NOPTS_VALUE) next_pts_ = packet.pts + packet.duration;
    return sink(packet);
}

}  // namespace platform::media::ffmpeg
