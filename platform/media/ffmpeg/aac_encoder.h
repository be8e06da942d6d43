// AAC for one audio track: any PCM in, placed on the track's timeline,
// resampled to the track's rate and channels, and cut into encoder frames.
#pragma once

#include <memory>
#include <optional>

#include "base/result.h"
#include "platform/media/ffmpeg/audio_timeline.h"
#include "platform/media/movie_writer.h"

namespace platform::media::ffmpeg {

// Its own failures read "encode audio: " and the cause; the sink's pass through.
class AacEncoder {
public:
    // The error is FFmpeg's text.
    static base::Result<std::unique_ptr<AacEncoder>> open(const AudioInput& input);

    const AVCodecContext& context() const { return *codec_; }
    // Packet times are in 1 / sample rate.
    AVRational time_base() const { return codec_->time_base; }

    // Adds PCM whose first sample belongs at `position` (samples at the
    // track's rate from time zero) and encodes every whole frame.
    base::Status add(const PcmView& pcm, int64_t position, const PacketSink& sink);
    base::Status add(const AudioBuffer& buffer, int64_t position, const PacketSink& sink);
    // Adds silence from where the track has got to up to `position`.
    base::Status fill_silence_until(int64_t position, const PacketSink& sink);
    // Encodes the rest and drains the encoder. The track ends at the last sample added: a last
    // frame short of a whole one is padded inside the encoder, and its packet lasts only as long
    // as its samples.
    base::Status flush(const PacketSink& sink);
    // Multiplies what is added from now on, clipped to full scale.
    void set_gain(float gain) { timeline_->set_gain(gain); }

private:
    AacEncoder(CodecContextPtr codec, std::unique_ptr<AudioTimeline> timeline, FramePtr frame, PacketPtr packet);
    base::Status encode_whole_frames(const PacketSink& sink);
    base::Status encode_last_frame(const PacketSink& sink);
    base::Status send(AVFrame* frame, const PacketSink& sink);
    base::Status write(AVPacket& packet, const PacketSink& sink);
    bool frame_is_silent() const;
    base::Status repeat_silence(const PacketSink& sink);

    CodecContextPtr codec_;
    std::unique_ptr<AudioTimeline> timeline_;
    FramePtr frame_;
    PacketPtr packet_;
    // Digital silence is encoded until the encoder's history is silent too; from then on each
    // silent frame is the packet it last made for one, and the encoder is not woken for it.
    int silent_frames_sent_ = 0;  // in a row, up to the one last sent
    PacketPtr silent_packet_;     // what the encoder made for silence after silence; empty: none yet
    int64_t silent_offset_ = 0;   // its stamp less the stamp of the frame whose sending gave it
    std::optional<int64_t> next_pts_;  // where the track's next packet starts
};

}  // namespace platform::media::ffmpeg
