// The remux role on FFmpeg: packets of the first video track go straight to
// the muxer; audio tracks are decoded onto timelines and mixed in step
// (ffmpeg/audio_mix.h).
#include "platform/media/ffmpeg/aac_encoder.h"
#include "platform/media/ffmpeg/audio_mix.h"
#include "platform/media/ffmpeg/decoding.h"
#include "platform/media/ffmpeg/movie_muxer.h"
#include "platform/media/remux.h"

namespace platform::media {
namespace {

using namespace ffmpeg;

// Holds one remux's state. run records the stream indices and the mix, and set_up_output adds the
// output streams. Each input packet then goes to copy_video or mix_audio.
class Remux {
public:
    Remux(const RemuxOptions& options, InputPtr input, std::unique_ptr<MovieMuxer> muxer)
        : options_(options), input_(std::move(input)), muxer_(std::move(muxer)) {}

    base::Status run(int video_in, std::unique_ptr<AudioMix> mix);

private:
    base::Status set_up_output(int video_in, bool with_audio);
    base::Status copy_video(AVPacket& packet);
    base::Status mix_audio(AVPacket* packet);
    // Encoded audio is timed in the encoder's time base, so the muxer is given that time base with
    // each packet.
    base::Status write_mixed(AVPacket& packet) { return muxer_->write(packet, mixed_stream_, encoder_->time_base()); }

    // Held by reference, so the options must outlive the Remux, as they do in remux_mixing_audio.
    const RemuxOptions& options_;
    InputPtr input_;
    std::unique_ptr<MovieMuxer> muxer_;
    std::unique_ptr<AacEncoder> encoder_;
    std::unique_ptr<AudioMix> mix_;
    int video_in_ = 0;
    int video_out_ = 0;
    int mixed_stream_ = 0;
};

base::Status Remux::set_up_output(int video_in, bool with_audio) {
    const AVStream& video = *input_->streams[video_in];
    // Added with the input's codec parameters and time base, so its packets pass through
    // unchanged.
    auto out = muxer_->add_stream(*video.codecpar, video.time_base);
    if (!out) return base::fail("AVAssetWriter refused the video passthrough input");
    video_out_ = *out;
    // An encoder and an audio output stream exist only when the mix has tracks. The end of run
    // checks encoder_ for this.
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
    // Video packets keep the input stream's time base, which the muxer gets alongside.
    return base::context("normalize append: ", muxer_->write(packet, video_out_, input_->streams[video_in_]->time_base));
}

// Decodes an audio packet (null: the end of every track) and mixes what every track has reached.
base::Status Remux::mix_audio(AVPacket* packet) {
    // Decoding errors carry the read prefix; mixing and encoding errors carry the append prefix.
    auto decoded = packet ? mix_->decode(*packet) : mix_->end_streams();
    if (!decoded) return base::context("read recording: ", decoded);
    return base::context("normalize append: ",
                         mix_->mix_into(*encoder_, [this](AVPacket& p) { return write_mixed(p); }));
}

base::Status Remux::run(int video_in, std::unique_ptr<AudioMix> mix) {
    video_in_ = video_in;
    mix_ = std::move(mix);
    // Must come before the loop, because copy_video and write_mixed write to the stream indices it
    // records.
    if (auto ready = set_up_output(video_in, !mix_->empty()); !ready) return ready;
    const auto started = options_.clock->monotonic();
    PacketPtr packet = make_packet();
    if (!packet) return base::fail("read recording: ", av_error(AVERROR(ENOMEM)));
    for (;;) {
        // Checked before each read, in whole seconds truncated. With a 1800 s limit, the run fails
        // once 1800 full seconds have passed.
        if (std::chrono::duration_cast<std::chrono::seconds>(options_.clock->monotonic() - started) >= options_.limit)
            return base::fail("normalize timed out after ", std::to_string(options_.limit.count()), "s");
        const int err = av_read_frame(input_.get(), packet.get());
        // A movie cut short (a crash mid-fragment) ends at its first sample
        // that runs past the end of the file.
        if (err == AVERROR_EOF || (err < 0 && avio_feof(input_->pb))) break;
        if (err < 0) return base::fail("read recording: ", av_error(err));
        // Starts as success, so packets of streams that are neither copied nor mixed are skipped.
        base::Status step;
        if (packet->stream_index == video_in_) {
            step = copy_video(*packet);
        } else if (mix_->takes(packet->stream_index)) {
            step = mix_audio(packet.get());
        }
        // Released before the error check, so the one packet can be reused by the next read.
        av_packet_unref(packet.get());
        if (!step) return step;
    }
    // After the last packet, end_streams mixes what each track still holds. The encoder's buffered
    // packets are then written before the muxer finishes.
    if (encoder_) {
        if (auto mixed = mix_audio(nullptr); !mixed) return mixed;
        if (auto flushed = encoder_->flush([this](AVPacket& p) { return write_mixed(p); }); !flushed)
            return base::context("normalize append: ", flushed);
    }
    return base::context("write normalized recording: ", muxer_->finish());
}

}  // namespace

base::Status remux_mixing_audio(const std::filesystem::path& source, const std::filesystem::path& destination,
                                const RemuxOptions& options) {
    auto input = open_input(source);
    if (!input) return base::fail("create asset reader: ", input.error());
    const int video_in = first_video_stream(**input);
    if (video_in < 0) return base::fail("recording has no readable video track");
    auto mix = AudioMix::open(**input, int(options.mixed_audio.sample_rate), int(options.mixed_audio.channels));
    if (!mix) return base::fail("asset reader refused the audio mix output");
    // Discards every stream that is neither the video track nor taken by the mix, so the read loop
    // never sees it.
    for (unsigned i = 0; i < (*input)->nb_streams; ++i)
        if (int(i) != video_in && !(*mix)->takes(int(i))) (*input)->streams[i]->discard = AVDISCARD_ALL;

    auto muxer = MovieMuxer::create(destination);
    if (!muxer) return base::fail("create AVAssetWriter: ", muxer.error());
    base::Status done;
    {
        Remux remux(options, std::move(*input), std::move(*muxer));
        done = remux.run(video_in, std::move(*mix));
    }
    if (!done) {
        std::error_code ignored;
        // Removal errors are ignored; the remux's own failure is what is returned.
        std::filesystem::remove(destination, ignored);
    }
    return done;
}

}  // namespace platform::media
