// H.264 (libx264, High profile) for re-encoding a finished movie: pictures
// already in YUV 4:2:0 at the output size, timed in the source's time base,
// with the encoder's full toolset (B-frames, look-ahead, frame threads) since
// nothing waits for single frames.
#pragma once

#include <memory>

#include "base/result.h"
#include "platform/media/ffmpeg/handles.h"

namespace platform::media::ffmpeg {

class H264FileEncoder {
public:
    struct Settings {
        int width = 0;             // even
        int height = 0;            // even
        AVRational time_base{};    // of the pictures' times
        AVRational frame_rate{};   // average, for rate control; 0/0 when unknown
    };

    // The error is FFmpeg's text.
    static base::Result<std::unique_ptr<H264FileEncoder>> open(const Settings& settings);

    const AVCodecContext& context() const { return *codec_; }
    AVRational time_base() const { return codec_->time_base; }
    // A picture the caller fills before each encode (YUV 4:2:0, output size).
    base::Result<AVFrame*> writable_picture();

    // Encodes the picture (null: the end, handing out what the encoder
    // holds). Packets without a duration get one frame's. The error is
    // FFmpeg's text or the sink's.
    base::Status encode(AVFrame* picture, const PacketSink& sink);

private:
    H264FileEncoder(CodecContextPtr codec, FramePtr picture, PacketPtr packet, int64_t frame_ticks);
    CodecContextPtr codec_;
    FramePtr picture_;
    PacketPtr packet_;
    int64_t frame_ticks_;  // one frame in the time base
};

}  // namespace platform::media::ffmpeg
