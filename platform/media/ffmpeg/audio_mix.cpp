/*
 * Decodes every audio stream of an input onto its own AudioTimeline at one shared rate and channel
 * count, then sums those timelines chunk by chunk into an AacEncoder. open makes one Track per
 * audio stream, and decode sends each packet to its track's timeline, shifted back by origin_.
 * mix_into encodes only up to the least reach of the unfinished tracks, so it never reads a track
 * past the samples it has received. After end_streams flushes the decoders and marks every track
 * ended, mix_into runs on to the furthest track.
 */
#include "platform/media/ffmpeg/audio_mix.h"

#include <algorithm>
#include <cmath>

namespace platform::media::ffmpeg {
namespace {
constexpr int kMixChunk = 4096;
}

// An ended track reports the largest value, so it never holds back the minimum that mix_into takes
// over the other tracks.
int64_t AudioMix::Track::reach() const {
    return ended ? std::numeric_limits<int64_t>::max() : timeline->read_position() + timeline->available();
}

base::Result<std::unique_ptr<AudioMix>> AudioMix::open(const AVFormatContext& input, int rate, int channels) {
    std::unique_ptr<AudioMix> mix(new AudioMix(rate, channels));
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVStream& stream = *input.streams[i];
        if (!is_audio(stream)) continue;
        auto decoder = StreamDecoder::open(stream, 1);
        if (!decoder) return std::unexpected(decoder.error());
        auto timeline = AudioTimeline::create(rate, channels);
        if (!timeline) return std::unexpected(timeline.error());
        mix->tracks_.push_back({int(i), std::move(*decoder), std::move(*timeline)});
    }
    return mix;
}

bool AudioMix::takes(int stream) const {
    return std::any_of(tracks_.begin(), tracks_.end(), [&](const Track& t) { return t.stream == stream; });
}

void AudioMix::set_origin(double seconds) {
    origin_ = std::llround(seconds * rate_);
}

void AudioMix::set_gain(float gain) {
    for (auto& track : tracks_) track.timeline->set_gain(gain);
}

base::Status AudioMix::decode(Track& track, const AVPacket* packet) {
    return track.decoder->decode(packet, [&](AVFrame& frame) {
        const int64_t pts = frame_time(frame);
        // A frame without a stamp continues where its timeline ends. Otherwise its stamp is
        // rescaled to samples and the origin is subtracted: 1.5 s at 48000 with a 1 s origin gives
        // 72000 − 48000 = 24000.
        const int64_t position = pts == AV_NOPTS_VALUE
                                     ? track.timeline->end()
                                     : av_rescale_q(pts, track.decoder->time_base(), {1, rate_}) - origin_;
        return track.timeline->add(pcm_of(frame), position);
    });
}

base::Status AudioMix::decode(const AVPacket& packet) {
    for (auto& track : tracks_)
        if (track.stream == packet.stream_index) return decode(track, &packet);
    return {};
}

base::Status AudioMix::end_streams() {
    for (auto& track : tracks_) {
        if (track.ended) continue;
        if (auto flushed = decode(track, nullptr); !flushed) return flushed;
        if (auto drained = track.timeline->drain(); !drained) return drained;
        track.ended = true;
    }
    return {};
}

base::Status AudioMix::mix_into(AacEncoder& encoder, const PacketSink& sink, int64_t limit) {
    int64_t until = std::numeric_limits<int64_t>::max();
    for (const auto& track : tracks_) until = std::min(until, track.reach());
    // Once every track has ended, the end is the furthest any track reaches, and never less than
    // what is already mixed.
    if (std::all_of(tracks_.begin(), tracks_.end(), [](const Track& t) { return t.ended; })) {
        until = mixed_to_;
        for (const auto& track : tracks_)
            until = std::max(until, track.timeline->read_position() + track.timeline->available());
    }
    until = std::min(until, limit);
    std::vector<float> sum(size_t(channels_) * kMixChunk), part(size_t(channels_) * kMixChunk);
    std::vector<float*> part_planes;
    std::vector<const uint8_t*> sum_planes;
    for (int c = 0; c < channels_; ++c) {
        part_planes.push_back(part.data() + size_t(c) * kMixChunk);
        sum_planes.push_back(reinterpret_cast<const uint8_t*>(sum.data() + size_t(c) * kMixChunk));
    }
    while (mixed_to_ < until) {
        // Chunks hold at most kMixChunk samples: a span of 5000 samples is mixed as 4096 then 904.
        const int count = int(std::min<int64_t>(kMixChunk, until - mixed_to_));
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (auto& track : tracks_) {
            // The part is cleared before each read, so a track that yields fewer samples adds
            // nothing left over from another track.
            std::fill(part.begin(), part.end(), 0.0f);
            track.timeline->read(part_planes.data(), count);
            for (size_t i = 0; i < sum.size(); ++i) sum[i] += part[i];
        }
        // Clipping comes after the sum, so tracks that cancel each other out are not clipped one
        // by one.
        for (float& s : sum) s = std::clamp(s, -1.0f, 1.0f);
        const PcmView pcm{AV_SAMPLE_FMT_FLTP, rate_, channels_, count, sum_planes.data()};
        if (auto added = encoder.add(pcm, mixed_to_, sink); !added) return added;
        mixed_to_ += count;
    }
    return {};
}

}  // namespace platform::media::ffmpeg
