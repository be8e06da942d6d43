// The remux role on FFmpeg: packets of the first video track go straight to
// the muxer; audio tracks are decoded onto timelines and mixed in step, as far
// as every unfinished track has reached, so memory stays bounded by how far
// apart the tracks are interleaved in the file.
#include <algorithm>
#include <limits>
#include <vector>

#include "platform/media/ffmpeg/aac_encoder.h"
#include "platform/media/ffmpeg/audio_timeline.h"
#include "platform/media/ffmpeg/movie_muxer.h"
#include "platform/media/remux.h"

namespace platform::media {
namespace {

using namespace ffmpeg;

constexpr int kMixChunk = 4096;

struct AudioTrack {
    int stream = 0;
    AVRational time_base{};
    CodecContextPtr decoder;
    std::unique_ptr<AudioTimeline> timeline;
    bool ended = false;

    // How far this track is known: everything before it is on its timeline.
    int64_t reach() const {
        return ended ? std::numeric_limits<int64_t>::max() : timeline->read_position() + timeline->available();
    }
};

class Remux {
public:
    Remux(const RemuxOptions& options, InputPtr input, std::unique_ptr<MovieMuxer> muxer)
        : options_(options), input_(std::move(input)), muxer_(std::move(muxer)) {}

    base::Status run(int video_in, std::vector<AudioTrack> tracks);

private:
    base::Status set_up_output(int video_in, bool with_audio);
    base::Status copy_video(AVPacket& packet);
    base::Status decode(AudioTrack& track, const AVPacket* packet);
    base::Status mix(bool to_the_end);
    base::Status write_mixed(AVPacket& packet) { return muxer_->write(packet, mixed_stream_, encoder_->time_base()); }

    const RemuxOptions& options_;
    InputPtr input_;
    std::unique_ptr<MovieMuxer> muxer_;
    std::unique_ptr<AacEncoder> encoder_;
    std::vector<AudioTrack> tracks_;
    int video_in_ = 0;
    int video_out_ = 0;
    int mixed_stream_ = 0;
    int64_t mixed_to_ = 0;
};

base::Result<std::vector<AudioTrack>> open_audio_tracks(AVFormatContext& input, int rate, int channels) {
    std::vector<AudioTrack> tracks;
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVStream& stream = *input.streams[i];
        if (stream.codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
        CodecContextPtr decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!decoder || avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0 ||
            avcodec_open2(decoder.get(), codec, nullptr) < 0)
            return base::fail("asset reader refused the audio mix output");
        auto timeline = AudioTimeline::create(rate, channels);
        if (!timeline) return base::fail("asset reader refused the audio mix output");
        tracks.push_back({int(i), stream.time_base, std::move(decoder), std::move(*timeline)});
    }
    return tracks;
}

base::Status Remux::set_up_output(int video_in, bool with_audio) {
    const AVStream& video = *input_->streams[video_in];
    auto out = muxer_->add_stream(*video.codecpar, video.time_base);
    if (!out) return base::fail("AVAssetWriter refused the video passthrough input");
    video_out_ = *out;
    if (with_audio) {
        auto encoder = AacEncoder::open(options_.mixed_audio);
        if (!encoder) return base::fail("AVAssetWriter refused the ", options_.mixed_audio.name, " input");
        auto stream = muxer_->add_stream((*encoder)->context());
        if (!stream) return base::fail("AVAssetWriter refused the ", options_.mixed_audio.name, " input");
        encoder_ = std::move(*encoder);
        mixed_stream_ = *stream;
    }
    return base::context("start normalized writer: ", muxer_->start(false));
}

base::Status Remux::copy_video(AVPacket& packet) {
    return base::context("normalize append: ", muxer_->write(packet, video_out_, input_->streams[video_in_]->time_base));
}

base::Status Remux::decode(AudioTrack& track, const AVPacket* packet) {
    int err = avcodec_send_packet(track.decoder.get(), packet);
    if (err < 0 && err != AVERROR_EOF && err != AVERROR_INVALIDDATA) return base::fail("read recording: ", av_error(err));
    FramePtr frame = make_frame();
    if (!frame) return base::fail("read recording: ", av_error(AVERROR(ENOMEM)));
    while ((err = avcodec_receive_frame(track.decoder.get(), frame.get())) >= 0) {
        const int64_t pts = frame->best_effort_timestamp;
        const int64_t position =
            pts == AV_NOPTS_VALUE ? track.timeline->read_position() + track.timeline->available()
                                  : av_rescale_q(pts, track.time_base, {1, track.timeline->sample_rate()});
        const PcmView pcm{AVSampleFormat(frame->format), frame->sample_rate, frame->ch_layout.nb_channels,
                          frame->nb_samples, frame->extended_data};
        if (auto added = track.timeline->add(pcm, position); !added) return base::context("read recording: ", added);
        av_frame_unref(frame.get());
    }
    if (err != AVERROR(EAGAIN) && err != AVERROR_EOF && err != AVERROR_INVALIDDATA)
        return base::fail("read recording: ", av_error(err));
    return {};
}

// Mixes the span every track has reached (or, at the end, everything) and
// encodes it. Tracks are summed and the sum kept inside full scale.
base::Status Remux::mix(bool to_the_end) {
    int64_t until = std::numeric_limits<int64_t>::max();
    for (const auto& track : tracks_) until = std::min(until, track.reach());
    if (to_the_end) {
        until = mixed_to_;
        for (const auto& track : tracks_) until = std::max(until, track.timeline->read_position() + track.timeline->available());
    }
    const int channels = int(options_.mixed_audio.channels);
    std::vector<float> sum(size_t(channels) * kMixChunk), part(size_t(channels) * kMixChunk);
    while (mixed_to_ < until) {
        const int count = int(std::min<int64_t>(kMixChunk, until - mixed_to_));
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (auto& track : tracks_) {
            std::vector<float*> planes;
            for (int c = 0; c < channels; ++c) planes.push_back(part.data() + size_t(c) * kMixChunk);
            std::fill(part.begin(), part.end(), 0.0f);
            track.timeline->read(planes.data(), count);
            for (size_t i = 0; i < sum.size(); ++i) sum[i] += part[i];
        }
        for (float& s : sum) s = std::clamp(s, -1.0f, 1.0f);
        std::vector<const uint8_t*> planes;
        for (int c = 0; c < channels; ++c) planes.push_back(reinterpret_cast<const uint8_t*>(sum.data() + size_t(c) * kMixChunk));
        const PcmView pcm{AV_SAMPLE_FMT_FLTP, int(options_.mixed_audio.sample_rate), channels, count, planes.data()};
        if (auto added = encoder_->add(pcm, mixed_to_, [this](AVPacket& p) { return write_mixed(p); }); !added)
            return base::context("normalize append: ", added);
        mixed_to_ += count;
    }
    return {};
}

base::Status Remux::run(int video_in, std::vector<AudioTrack> tracks) {
    video_in_ = video_in;
    tracks_ = std::move(tracks);
    if (auto ready = set_up_output(video_in, !tracks_.empty()); !ready) return ready;
    const auto started = options_.clock->monotonic();
    PacketPtr packet = make_packet();
    if (!packet) return base::fail("read recording: ", av_error(AVERROR(ENOMEM)));
    for (;;) {
        if (std::chrono::duration_cast<std::chrono::seconds>(options_.clock->monotonic() - started) >= options_.limit)
            return base::fail("normalize timed out after ", std::to_string(options_.limit.count()), "s");
        const int err = av_read_frame(input_.get(), packet.get());
        // A movie cut short (a crash mid-fragment) ends at its first sample
        // that runs past the end of the file.
        if (err == AVERROR_EOF || (err < 0 && avio_feof(input_->pb))) break;
        if (err < 0) return base::fail("read recording: ", av_error(err));
        base::Status step;
        if (packet->stream_index == video_in_) {
            step = copy_video(*packet);
        } else {
            for (auto& track : tracks_)
                if (track.stream == packet->stream_index) step = decode(track, packet.get());
            if (step) step = mix(false);
        }
        av_packet_unref(packet.get());
        if (!step) return step;
    }
    for (auto& track : tracks_) {
        if (auto flushed = decode(track, nullptr); !flushed) return flushed;
        if (auto drained = track.timeline->drain(); !drained) return base::context("read recording: ", drained);
        track.ended = true;
    }
    if (encoder_) {
        if (auto mixed = mix(true); !mixed) return mixed;
        if (auto flushed = encoder_->flush([this](AVPacket& p) { return write_mixed(p); }); !flushed)
            return base::context("normalize append: ", flushed);
    }
    return base::context("write normalized recording: ", muxer_->finish());
}

}  // namespace

base::Status remux_mixing_audio(const std::filesystem::path& source, const std::filesystem::path& destination,
                                const RemuxOptions& options) {
    quiet_library_logs();
    AVFormatContext* raw = nullptr;
    if (const int err = avformat_open_input(&raw, source.c_str(), nullptr, nullptr); err < 0)
        return base::fail("create asset reader: ", av_error(err));
    InputPtr input(raw);
    if (const int err = avformat_find_stream_info(input.get(), nullptr); err < 0)
        return base::fail("create asset reader: ", av_error(err));
    int video_in = -1;
    for (unsigned i = 0; i < input->nb_streams && video_in < 0; ++i) {
        const AVStream& stream = *input->streams[i];
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC))
            video_in = int(i);
    }
    if (video_in < 0) return base::fail("recording has no readable video track");
    auto tracks = open_audio_tracks(*input, int(options.mixed_audio.sample_rate), int(options.mixed_audio.channels));
    if (!tracks) return std::unexpected(tracks.error());
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (int(i) != video_in) {
            bool audio = input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
            input->streams[i]->discard = audio ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        }

    auto muxer = MovieMuxer::create(destination);
    if (!muxer) return base::fail("create AVAssetWriter: ", muxer.error());
    base::Status done;
    {
        Remux remux(options, std::move(input), std::move(*muxer));
        done = remux.run(video_in, std::move(*tracks));
    }
    if (!done) {
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
    }
    return done;
}

}  // namespace platform::media
