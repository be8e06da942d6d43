// Every audio stream of one input decoded onto timelines of one rate and
// summed in step into one AAC track: only as far as every unfinished stream
// has got, so memory stays bounded by how far apart the streams are
// interleaved in the file. The remux and the audio export mix with this.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "base/result.h"
#include "platform/media/ffmpeg/aac_encoder.h"
#include "platform/media/ffmpeg/decoding.h"

namespace platform::media::ffmpeg {

class AudioMix {
public:
    // Decoders for every audio stream of the input. The error is FFmpeg's text.
    static base::Result<std::unique_ptr<AudioMix>> open(const AVFormatContext& input, int rate, int channels);

    bool empty() const { return tracks_.empty(); }
    bool takes(int stream) const;
    // Time zero of the mix on the input's timeline: earlier samples are dropped.
    void set_origin(double seconds);
    // Multiplies every stream before the sum; the sum is clipped to full scale.
    void set_gain(float gain);

    // Decodes a packet of one of the mixed streams. The error is FFmpeg's text.
    base::Status decode(const AVPacket& packet);
    // Decodes what the decoders still hold; every stream has ended after it.
    base::Status end_streams();
    // Encodes the span every stream has reached (after end_streams, all of
    // it), but nothing at or past `limit` samples from time zero.
    base::Status mix_into(AacEncoder& encoder, const PacketSink& sink,
                          int64_t limit = std::numeric_limits<int64_t>::max());
    // Samples mixed so far.
    int64_t mixed_to() const { return mixed_to_; }

private:
    struct Track {
        int stream = 0;
        std::unique_ptr<StreamDecoder> decoder;
        std::unique_ptr<AudioTimeline> timeline;
        bool ended = false;
        int64_t reach() const;
    };
    AudioMix(int rate, int channels) : rate_(rate), channels_(channels) {}
    base::Status decode(Track& track, const AVPacket* packet);

    int rate_;
    int channels_;
    int64_t origin_ = 0;  // in samples at the mix's rate
    std::vector<Track> tracks_;
    int64_t mixed_to_ = 0;
};

}  // namespace platform::media::ffmpeg
