// The PCM-reader role on FFmpeg: packets of every audio stream decoded in
// file order and converted to interleaved float at the stream's own rate.
#include <deque>

#include "platform/media/ffmpeg/decoding.h"
#include "platform/media/pcm_reader.h"

namespace platform::media {
namespace {

using namespace ffmpeg;

// One audio stream's decoding state. Its position in tracks_ is the track index that every
// PcmSamples it yields carries.
struct Track {
    int stream = 0;
    std::unique_ptr<StreamDecoder> decoder;
    SwrPtr converter;  // made for the format, rate and channels of the last frame
    int format = -1, rate = 0, channels = 0;
};

class FfmpegPcmReader final : public PcmReader {
public:
    explicit FfmpegPcmReader(InputPtr input) : input_(std::move(input)) {
        // Other streams are discarded, so av_read_frame skips their packets. streams_ keeps the
        // audio indices in file order, and that order fixes the track numbering.
        for (unsigned i = 0; i < input_->nb_streams; ++i) {
            if (is_audio(*input_->streams[i])) streams_.push_back(int(i));
            else input_->streams[i]->discard = AVDISCARD_ALL;
        }
    }

    size_t audio_tracks() const override { return streams_.size(); }

    base::Status start() override {
        // Opens the decoders in streams_ order. A decoder that fails stops start before the status
        // becomes Reading, so next() then yields nothing.
        for (int stream : streams_) {
            auto decoder = StreamDecoder::open(*input_->streams[stream], 1);
            if (!decoder) return std::unexpected(decoder.error());
            tracks_.push_back({stream, std::move(*decoder)});
        }
        status_ = ReaderStatus::Reading;
        return {};
    }

    std::optional<PcmSamples> next() override {
        while (ready_.empty() && status_ == ReaderStatus::Reading) read_some();
        if (ready_.empty()) return std::nullopt;
        PcmSamples out = std::move(ready_.front());
        ready_.pop_front();
        return out;
    }

    // Samples still queued keep the reader Reading after the file ended or failed. A caller sees
    // Completed or Failed only once next() has drained the queue.
    ReaderStatus status() const override { return ready_.empty() ? status_ : ReaderStatus::Reading; }
    std::optional<std::string> error_description() const override { return error_; }

private:
    void fail(std::string text) {
        status_ = ReaderStatus::Failed;
        error_ = std::move(text);
    }

    void read_some() {
        PacketPtr packet = make_packet();
        if (!packet) return fail(av_error(AVERROR(ENOMEM)));
        const int err = av_read_frame(input_.get(), packet.get());
        // At the end of the file each decoder is drained with a null packet, which queues its last
        // frames. A failure on any track marks the reader failed instead of completed.
        if (err == AVERROR_EOF) {
            for (size_t t = 0; t < tracks_.size(); ++t)
                if (auto flushed = decode(t, nullptr); !flushed) return fail(flushed.error());
            status_ = ReaderStatus::Completed;
            return;
        }
        if (err < 0) return fail(av_error(err));
        // Packets are matched to their track by stream index.
        for (size_t t = 0; t < tracks_.size(); ++t)
            if (tracks_[t].stream == packet->stream_index)
                if (auto decoded = decode(t, packet.get()); !decoded) return fail(decoded.error());
    }

    base::Status decode(size_t track, const AVPacket* packet) {
        // The decoder calls back once for each frame it produces. The track index goes along so
        // the converted samples carry it.
        return tracks_[track].decoder->decode(packet, [&](AVFrame& frame) { return convert(track, frame); });
    }

    base::Status convert(size_t track, AVFrame& frame) {
        Track& t = tracks_[track];
        // Input and output share the channel layout and rate, so only the sample format changes:
        // frames become interleaved float without resampling.
        if (!t.converter || t.format != frame.format || t.rate != frame.sample_rate ||
            t.channels != frame.ch_layout.nb_channels) {
            SwrContext* raw = nullptr;
            int err = swr_alloc_set_opts2(&raw, &frame.ch_layout, AV_SAMPLE_FMT_FLT, frame.sample_rate,
                                          &frame.ch_layout, AVSampleFormat(frame.format), frame.sample_rate, 0, nullptr);
            SwrPtr converter(raw);
            if (err >= 0) err = swr_init(converter.get());
            if (err < 0) return base::fail(av_error(err));
            t.converter = std::move(converter);
            t.format = frame.format;
            t.rate = frame.sample_rate;
            t.channels = frame.ch_layout.nb_channels;
        }
        const int channels = frame.ch_layout.nb_channels;
        // Sized for every input sample, so 1024 stereo frames give 2048 floats; the vector is
        // trimmed below to what swr made.
        PcmSamples out{track, uint32_t(frame.sample_rate), uint32_t(channels),
                       std::vector<float>(size_t(frame.nb_samples) * size_t(channels))};
        // Interleaved float has a single plane, so one output pointer is enough.
        uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(out.samples.data())};
        const int made = swr_convert(t.converter.get(), planes, frame.nb_samples,
                                     const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
        if (made < 0) return base::fail(av_error(made));
        out.samples.resize(size_t(made) * size_t(channels));
        ready_.push_back(std::move(out));
        return {};
    }

    InputPtr input_;
    std::vector<int> streams_;
    std::vector<Track> tracks_;
    std::deque<PcmSamples> ready_;
    ReaderStatus status_ = ReaderStatus::Unknown;
    std::optional<std::string> error_;
};

}  // namespace

// Only opens the file and finds the audio streams; the decoders open in start().
base::Result<std::unique_ptr<PcmReader>> open_pcm_reader(const std::filesystem::path& movie) {
    auto input = open_input(movie);
    if (!input) return std::unexpected(input.error());
    return std::unique_ptr<PcmReader>(new FfmpegPcmReader(std::move(*input)));
}

}  // namespace platform::media
