// The export-session role on FFmpeg. One job per preset reads the source's
// packets in file order on the session's thread: passthrough copies them,
// 1920x1080 decodes and re-encodes video and each audio track, AppleM4A
// decodes every audio track into one mix. The range is applied as the
// packets and frames go by; everything written is moved to start at 0.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/files.h"
#include "platform/media/export_session.h"
#include "platform/media/ffmpeg/aac_encoder.h"
#include "platform/media/ffmpeg/audio_mix.h"
#include "platform/media/ffmpeg/decoding.h"
#include "platform/media/ffmpeg/h264_file_encoder.h"
#include "platform/media/ffmpeg/movie_muxer.h"

extern "C" {
#include <libavutil/display.h>
}

namespace platform::media {
namespace {

using namespace ffmpeg;

constexpr int kMaxWidth = 1920;
constexpr int kMaxHeight = 1080;
constexpr uint32_t kAudioBitrate = 128000;
// Decoding starts this far before the range so that the first frames inside
// it decode whole (audio encoder priming, video from the previous key frame).
constexpr double kPreroll = 0.5;
// Packets are read until every stream has passed the range's end by this
// much, since decoders hand out frames a little after their packets.
constexpr double kReadPast = 0.5;
constexpr double kForever = std::numeric_limits<double>::infinity();

double seconds(int64_t ticks, AVRational time_base) {
    return double(ticks) * av_q2d(time_base);
}

int64_t ticks(double seconds, AVRational time_base) {
    return int64_t(std::llround(seconds / av_q2d(time_base)));
}

int64_t packet_time(const AVPacket& packet) {
    return packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
}

// The part of the source an export covers, in seconds on its timeline.
struct Window {
    double start = 0;
    double end = kForever;
    bool ranged = false;
};

Window window_of(const std::optional<ExportRange>& range) {
    if (!range) return {};
    const double start = std::isfinite(range->start) && range->start > 0 ? range->start : 0.0;
    const double duration = std::isnan(range->duration) || range->duration < 0 ? 0.0 : range->duration;
    return {start, start + duration, true};
}

// The AAC track's rate: the source's, unless AAC cannot carry it.
uint32_t aac_rate(int source_rate) {
    return source_rate >= 8000 && source_rate <= 48000 ? uint32_t(source_rate) : 48000;
}

// The output size: the picture fitted inside 1920x1080 when larger, aspect
// kept, both sides even.
std::pair<int, int> fitted_size(int width, int height) {
    const double scale = std::min({1.0, double(kMaxWidth) / width, double(kMaxHeight) / height});
    const int w = std::max(2, int(std::lround(width * scale)) & ~1);
    const int h = std::max(2, int(std::lround(height * scale)) & ~1);
    return {std::min(w, kMaxWidth), std::min(h, kMaxHeight)};
}

// What every preset's job shares: the source, the output file, the window,
// the read loop with cancel and progress, and the empty-range rule.
class Job {
public:
    Job(const ExportRequest& request, AVFormatContext& input, const std::atomic<bool>& cancelled,
        std::atomic<float>& progress)
        : request_(request), input_(input), window_(window_of(request.range)), cancelled_(cancelled),
          progress_(progress) {}
    virtual ~Job() = default;

    // The error is the failure's description.
    base::Status run();

protected:
    virtual Container container() const = 0;
    virtual base::Status set_up() = 0;
    // Where reading starts when the range does not begin at 0.
    virtual double seek_target() const { return std::max(0.0, window_.start - kPreroll); }
    virtual base::Status take(AVPacket& packet) = 0;
    // Hands out what decoders and encoders still hold.
    virtual base::Status finish() = 0;

    // Streams the job reads; the others are skipped by the demuxer.
    void read_stream(int stream) { reading_[stream] = false; }
    base::Status write(AVPacket& packet, int stream, AVRational time_base);
    // Progress at `at` seconds of output.
    void reached(double at);
    // What was written holds nothing of the range: the output is left empty.
    void nothing_in_range() { wrote_ = false; }

    const ExportRequest& request_;
    AVFormatContext& input_;
    const Window window_;
    std::unique_ptr<MovieMuxer> muxer_;

private:
    bool read_enough(const AVPacket& packet);
    base::Status leave_empty_file();
    base::Result<std::unique_ptr<MovieMuxer>> make_muxer() const;

    const std::atomic<bool>& cancelled_;
    std::atomic<float>& progress_;
    std::map<int, bool> reading_;  // stream -> passed the window's end
    bool wrote_ = false;
};

base::Status Job::write(AVPacket& packet, int stream, AVRational time_base) {
    wrote_ = true;
    return muxer_->write(packet, stream, time_base);
}

void Job::reached(double at) {
    double span = window_.end - window_.start;
    if (!std::isfinite(span)) span = input_.duration > 0 ? double(input_.duration) / AV_TIME_BASE : 0.0;
    if (span > 0) progress_.store(float(std::clamp(at / span, 0.0, 1.0)));
}

bool Job::read_enough(const AVPacket& packet) {
    auto stream = reading_.find(packet.stream_index);
    if (stream == reading_.end() || !std::isfinite(window_.end)) return false;
    const int64_t dts = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
    if (dts != AV_NOPTS_VALUE &&
        seconds(dts, input_.streams[packet.stream_index]->time_base) >= window_.end + kReadPast)
        stream->second = true;
    return std::all_of(reading_.begin(), reading_.end(), [](const auto& s) { return s.second; });
}

base::Status Job::leave_empty_file() {
    muxer_->discard();
    if (request_.destination_fd >= 0) return {};  // the caller's file, emptied
    auto folder = base::open_folder_of(request_.destination);
    if (!folder) return std::unexpected(folder.error());
    auto file = base::create_new_file(folder->get(), request_.destination.filename().string(), O_WRONLY, 0644);
    if (!file) return std::unexpected(file.error());
    return {};
}

base::Result<std::unique_ptr<MovieMuxer>> Job::make_muxer() const {
    if (request_.destination_fd < 0) return MovieMuxer::create(request_.destination, container());
    base::Fd file(::fcntl(request_.destination_fd, F_DUPFD_CLOEXEC, 0));
    if (!file) return base::fail(base::last_os_error());
    return MovieMuxer::create_in(std::move(file), container());
}

base::Status Job::run() {
    auto muxer = make_muxer();
    if (!muxer) return base::fail("cannot create the destination: ", muxer.error());
    muxer_ = std::move(*muxer);
    if (auto ready = set_up(); !ready) return ready;
    for (unsigned i = 0; i < input_.nb_streams; ++i)
        if (!reading_.contains(int(i))) input_.streams[i]->discard = AVDISCARD_ALL;
    if (auto started = muxer_->start(false, request_.optimize_for_network); !started)
        return base::fail("cannot write the destination: ", started.error());
    if (window_.start > 0) {
        const int64_t target = int64_t(seek_target() * AV_TIME_BASE);
        // A failed seek reads from the start, which only costs time.
        av_seek_frame(&input_, -1, target, AVSEEK_FLAG_BACKWARD);
    }
    PacketPtr packet = make_packet();
    if (!packet) return base::fail(av_error(AVERROR(ENOMEM)));
    for (;;) {
        if (cancelled_.load()) return base::fail("cancelled");
        const int err = av_read_frame(&input_, packet.get());
        if (err == AVERROR_EOF || (err < 0 && avio_feof(input_.pb))) break;
        if (err < 0) return base::fail("cannot read the source: ", av_error(err));
        base::Status taken;
        const bool enough = reading_.contains(packet->stream_index) && read_enough(*packet);
        if (reading_.contains(packet->stream_index)) taken = take(*packet);
        av_packet_unref(packet.get());
        if (!taken) return taken;
        if (enough) break;
    }
    if (auto finished = finish(); !finished) return finished;
    if (!wrote_) {
        // A range that holds no samples leaves an empty file: the callers drop it.
        if (window_.ranged) return leave_empty_file();
        // The whole movie gave nothing (its samples are damaged or missing):
        // an empty or sample-less file must never pass for a copy of it.
        muxer_->discard();
        return base::fail("no sample of the source could be read");
    }
    if (auto closed = muxer_->finish(); !closed) return base::fail("cannot write the destination: ", closed.error());
    progress_.store(1.0f);
    return {};
}

// Passthrough: packets copied. With a range, video starts at the key frame at
// or before the start, audio a little before it, and the range's start becomes
// 0: what comes before it gets negative times, which the muxer turns into an
// edit list, so a player decodes from the key frame and shows exactly the range.
// The last sample of each track is cut to end where the range ends.
class PassthroughJob final : public Job {
public:
    using Job::Job;

private:
    // Audio kept before the range's start, so the decoder is primed when it begins.
    static constexpr double kAudioPreroll = 0.05;

    Container container() const override { return Container::QuickTime; }
    double seek_target() const override { return window_.start; }

    base::Status set_up() override {
        video_ = first_video_stream(input_);
        for (unsigned i = 0; i < input_.nb_streams; ++i) {
            const AVStream& stream = *input_.streams[i];
            const bool video = is_video_track(stream);
            if (!video && !is_audio(stream)) continue;
            auto out = muxer_->add_stream(*stream.codecpar, stream.time_base);
            if (!out) return base::fail("cannot add a track: ", out.error());
            muxer_->copy_side_data(*out, stream);
            out_[int(i)] = *out;
            read_stream(int(i));
            if (video && int(i) != video_ && window_.ranged) awaiting_key_.insert(int(i));
        }
        // Without a range (or without video to decode from) every sample keeps its time.
        opened_ = !window_.ranged || video_ < 0;
        return {};
    }

    base::Status take(AVPacket& packet) override {
        if (packet_time(packet) == AV_NOPTS_VALUE) return {};
        if (opened_) return copy(packet);
        // Before the range opens, packets wait: a key frame at or before the start
        // drops what came before it, and the first picture at or past the start opens it.
        const double at = seconds(packet_time(packet), input_.streams[packet.stream_index]->time_base);
        if (packet.stream_index == video_) {
            if (packet.flags & AV_PKT_FLAG_KEY && at <= window_.start) {
                held_.clear();
                keyed_ = true;
            } else if (!keyed_) {
                return {};  // a picture that no kept key frame leads to
            }
            if (at >= window_.start) {
                if (auto opened = open_range(); !opened) return opened;
                return copy(packet);
            }
        }
        held_.emplace_back(av_packet_clone(&packet));
        if (!held_.back()) return base::fail(av_error(AVERROR(ENOMEM)));
        return {};
    }

    base::Status open_range() {
        opened_ = true;
        for (auto& held : held_)
            if (auto copied = copy(*held); !copied) return copied;
        held_.clear();
        return {};
    }

    base::Status copy(AVPacket& packet) {
        const AVStream& stream = *input_.streams[packet.stream_index];
        const double at = seconds(packet_time(packet), stream.time_base);
        const bool leads = packet.stream_index == video_ || video_ < 0;
        if (window_.ranged) {
            if (at >= window_.end) return {};
            if (is_audio(stream) && at + seconds(packet.duration, stream.time_base) < window_.start - kAudioPreroll)
                return {};
            // Another video track begins at its own first key frame in the range.
            if (awaiting_key_.contains(packet.stream_index)) {
                if (!(packet.flags & AV_PKT_FLAG_KEY) || at < window_.start) return {};
                awaiting_key_.erase(packet.stream_index);
            }
            // The last sample ends with the range.
            const int64_t left = ticks(window_.end - at, stream.time_base);
            if (packet.duration <= 0 || packet.duration > left) packet.duration = std::max<int64_t>(1, left);
            const int64_t shift = ticks(window_.start, stream.time_base);
            if (packet.pts != AV_NOPTS_VALUE) packet.pts -= shift;
            if (packet.dts != AV_NOPTS_VALUE) packet.dts -= shift;
        }
        if (leads) {
            covered_ = covered_ || at + seconds(packet.duration, stream.time_base) > window_.start;
            reached(at - window_.start);
        }
        return write(packet, out_.at(packet.stream_index), stream.time_base);
    }

    // A range that starts past the last picture shows nothing.
    base::Status finish() override {
        if (!opened_ && window_.ranged && keyed_)
            if (auto opened = open_range(); !opened) return opened;
        if (!covered_) nothing_in_range();
        return {};
    }

    int video_ = -1;                       // the leading video track
    std::map<int, int> out_;               // source stream -> output stream
    std::set<int> awaiting_key_;           // other video tracks before their first key frame in the range
    bool opened_ = false;                  // packets go straight to the output
    bool keyed_ = false;                   // a key frame at or before the start was read
    std::vector<PacketPtr> held_;          // read since that key frame, before the range opened
    bool covered_ = false;                 // a leading packet reaches into the range
};

// 1920x1080: video decoded, fitted, re-encoded; each audio track decoded and
// re-encoded on its own with the gain, or copied when it is AAC already and
// nothing is to change.
class TranscodeJob final : public Job {
public:
    using Job::Job;
    ~TranscodeJob() override { sws_freeContext(scaler_); }

private:
    struct AudioTrack {
        int stream = 0;
        int out = 0;
        std::unique_ptr<StreamDecoder> decoder;
        std::unique_ptr<AacEncoder> encoder;
    };

    Container container() const override { return Container::Mpeg4; }

    base::Status set_up() override {
        video_ = first_video_stream(input_);
        if (video_ >= 0)
            if (auto opened = set_up_video(); !opened) return opened;
        for (unsigned i = 0; i < input_.nb_streams; ++i)
            if (is_audio(*input_.streams[i]))
                if (auto opened = set_up_audio(int(i)); !opened) return opened;
        return {};
    }

    base::Status set_up_video() {
        AVStream& stream = *input_.streams[video_];
        auto decoder = StreamDecoder::open(stream);
        if (!decoder) return base::fail("cannot decode the video: ", decoder.error());
        const auto [width, height] = fitted_size(stream.codecpar->width, stream.codecpar->height);
        auto encoder = H264FileEncoder::open(
            {width, height, stream.time_base, av_guess_frame_rate(&input_, &stream, nullptr)});
        if (!encoder) return base::fail("cannot encode the video: ", encoder.error());
        auto out = muxer_->add_stream((*encoder)->context());
        if (!out) return base::fail("cannot add a track: ", out.error());
        muxer_->copy_side_data(*out, stream);
        video_decoder_ = std::move(*decoder);
        video_encoder_ = std::move(*encoder);
        video_out_ = *out;
        read_stream(video_);
        return {};
    }

    base::Status set_up_audio(int index) {
        const AVStream& stream = *input_.streams[index];
        // AAC that needs no gain and no cut is copied as it is: no second
        // generation of coding loss, and no decode and encode to pay for.
        if (!request_.audio_gain && !window_.ranged && stream.codecpar->codec_id == AV_CODEC_ID_AAC) {
            auto out = muxer_->add_stream(*stream.codecpar, stream.time_base);
            if (!out) return base::fail("cannot add a track: ", out.error());
            copied_audio_[index] = *out;
            read_stream(index);
            return {};
        }
        auto decoder = StreamDecoder::open(stream, 1);
        if (!decoder) return base::fail("cannot decode the audio: ", decoder.error());
        const AudioInput format{.name = "audio",
                                .sample_rate = aac_rate((*decoder)->context().sample_rate),
                                .channels = uint32_t(std::clamp((*decoder)->context().ch_layout.nb_channels, 1, 2)),
                                .bitrate = kAudioBitrate};
        auto encoder = AacEncoder::open(format);
        if (!encoder) return base::fail("cannot encode the audio: ", encoder.error());
        if (request_.audio_gain) (*encoder)->set_gain(*request_.audio_gain);
        auto out = muxer_->add_stream((*encoder)->context());
        if (!out) return base::fail("cannot add a track: ", out.error());
        audio_.push_back({index, *out, std::move(*decoder), std::move(*encoder)});
        read_stream(index);
        return {};
    }

    base::Status take(AVPacket& packet) override {
        if (packet.stream_index == video_)
            return video_decoder_->decode(&packet, [this](AVFrame& frame) { return on_video(frame); });
        if (auto copied = copied_audio_.find(packet.stream_index); copied != copied_audio_.end())
            return write(packet, copied->second, input_.streams[packet.stream_index]->time_base);
        for (auto& track : audio_)
            if (track.stream == packet.stream_index)
                return track.decoder->decode(&packet, [&](AVFrame& frame) { return on_audio(track, frame); });
        return {};
    }

    // Frames before the start are held back: the last of them is what shows
    // at the start when no frame falls on it exactly.
    base::Status on_video(AVFrame& frame) {
        const int64_t time = frame_time(frame);
        if (time == AV_NOPTS_VALUE) return {};
        const double at = seconds(time, video_decoder_->time_base());
        if (at >= window_.end) return {};
        if (at < window_.start) {
            if (!held_) held_ = make_frame();
            if (!held_) return base::fail(av_error(AVERROR(ENOMEM)));
            av_frame_unref(held_.get());
            return av_frame_ref(held_.get(), &frame) < 0 ? base::fail(av_error(AVERROR(ENOMEM))) : base::Status{};
        }
        if (held_ && held_->data[0] && at > window_.start) {
            if (auto sent = encode_video(*held_, 0.0); !sent) return sent;
        }
        held_.reset();
        return encode_video(frame, at - window_.start);
    }

    base::Status encode_video(const AVFrame& frame, double at) {
        const AVRational time_base = video_encoder_->time_base();
        const int64_t pts = ticks(at, time_base);
        if (last_pts_ && pts <= *last_pts_) return {};
        last_pts_ = pts;
        reached(at);
        const auto sink = [this](AVPacket& p) { return write(p, video_out_, video_encoder_->time_base()); };
        const AVCodecContext& encoder = video_encoder_->context();
        // A decoded picture that already has the output's size and format goes
        // to the encoder as it is (the encoder copies it in).
        if (frame.format == AV_PIX_FMT_YUV420P && frame.width == encoder.width && frame.height == encoder.height) {
            FramePtr same = make_frame();
            if (!same || av_frame_ref(same.get(), &frame) < 0) return base::fail(av_error(AVERROR(ENOMEM)));
            same->pts = pts;
            same->pict_type = AV_PICTURE_TYPE_NONE;  // the encoder places its own key frames
            return video_encoder_->encode(same.get(), sink);
        }
        auto picture = video_encoder_->writable_picture();
        if (!picture) return std::unexpected(picture.error());
        AVFrame& out = **picture;
        scaler_ = sws_getCachedContext(scaler_, frame.width, frame.height, AVPixelFormat(frame.format), out.width,
                                       out.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!scaler_) return base::fail("cannot scale the video");
        sws_scale(scaler_, frame.data, frame.linesize, 0, frame.height, out.data, out.linesize);
        out.pts = pts;
        return video_encoder_->encode(&out, sink);
    }

    base::Status on_audio(AudioTrack& track, AVFrame& frame) {
        const int64_t time = frame_time(frame);
        const int rate = frame.sample_rate;
        if (time == AV_NOPTS_VALUE || rate <= 0) return {};
        const int64_t position = av_rescale_q(time, track.decoder->time_base(), {1, rate}) -
                                 int64_t(std::llround(window_.start * rate));
        const double end = (window_.end - window_.start) * rate;
        PcmView pcm = pcm_of(frame);
        pcm.frames = int(std::clamp<double>(end - double(position), 0.0, pcm.frames));
        if (pcm.frames == 0) return {};
        if (video_ < 0) reached(double(position + pcm.frames) / rate);
        return track.encoder->add(pcm, av_rescale(position, track.encoder->time_base().den, rate),
                                  audio_sink(track));
    }

    PacketSink audio_sink(AudioTrack& track) {
        return [this, &track](AVPacket& p) { return write(p, track.out, track.encoder->time_base()); };
    }

    base::Status finish() override {
        if (video_decoder_) {
            auto drained = video_decoder_->decode(nullptr, [this](AVFrame& frame) { return on_video(frame); });
            if (!drained) return drained;
            auto flushed = video_encoder_->encode(
                nullptr, [this](AVPacket& p) { return write(p, video_out_, video_encoder_->time_base()); });
            if (!flushed) return flushed;
        }
        for (auto& track : audio_) {
            auto drained = track.decoder->decode(nullptr, [&](AVFrame& frame) { return on_audio(track, frame); });
            if (!drained) return drained;
            // A track that never got a sample inside the range stays empty.
            if (auto flushed = track.encoder->flush(audio_sink(track)); !flushed) return flushed;
        }
        return {};
    }

    int video_ = -1;
    int video_out_ = 0;
    std::unique_ptr<StreamDecoder> video_decoder_;
    std::unique_ptr<H264FileEncoder> video_encoder_;
    SwsContext* scaler_ = nullptr;  // owned; sws_getCachedContext replaces it in place
    FramePtr held_;
    std::optional<int64_t> last_pts_;
    std::vector<AudioTrack> audio_;
    std::map<int, int> copied_audio_;  // source stream -> output stream
};

// AppleM4A: every audio track decoded into one mix, with the gain, cut to the range.
class AudioJob final : public Job {
public:
    using Job::Job;

private:
    Container container() const override { return Container::Mpeg4Audio; }

    base::Status set_up() override {
        int rate = 0, channels = 1;
        for (unsigned i = 0; i < input_.nb_streams; ++i) {
            const AVStream& stream = *input_.streams[i];
            if (!is_audio(stream)) continue;
            if (rate == 0) rate = stream.codecpar->sample_rate;
            channels = std::max(channels, std::min(stream.codecpar->ch_layout.nb_channels, 2));
            read_stream(int(i));
        }
        rate = int(aac_rate(rate));
        auto mix = AudioMix::open(input_, rate, channels);
        if (!mix) return base::fail("cannot decode the audio: ", mix.error());
        auto encoder = AacEncoder::open({.name = "audio", .sample_rate = uint32_t(rate), .channels = uint32_t(channels),
                                         .bitrate = kAudioBitrate});
        if (!encoder) return base::fail("cannot encode the audio: ", encoder.error());
        auto out = muxer_->add_stream((*encoder)->context());
        if (!out) return base::fail("cannot add a track: ", out.error());
        mix_ = std::move(*mix);
        encoder_ = std::move(*encoder);
        out_ = *out;
        rate_ = rate;
        mix_->set_origin(window_.start);
        if (request_.audio_gain) mix_->set_gain(*request_.audio_gain);
        if (std::isfinite(window_.end)) limit_ = std::llround((window_.end - window_.start) * rate);
        return {};
    }

    base::Status take(AVPacket& packet) override {
        if (auto decoded = mix_->decode(packet); !decoded) return decoded;
        return mix();
    }

    base::Status mix() {
        auto mixed = mix_->mix_into(*encoder_, [this](AVPacket& p) { return write(p, out_, encoder_->time_base()); },
                                    limit_);
        reached(double(mix_->mixed_to()) / rate_);
        return mixed;
    }

    base::Status finish() override {
        if (auto ended = mix_->end_streams(); !ended) return ended;
        if (auto mixed = mix(); !mixed) return mixed;
        if (mix_->mixed_to() == 0) return {};
        return encoder_->flush([this](AVPacket& p) { return write(p, out_, encoder_->time_base()); });
    }

    std::unique_ptr<AudioMix> mix_;
    std::unique_ptr<AacEncoder> encoder_;
    int out_ = 0;
    int rate_ = 48000;
    int64_t limit_ = std::numeric_limits<int64_t>::max();
};

std::unique_ptr<Job> make_job(const ExportRequest& request, AVFormatContext& input,
                              const std::atomic<bool>& cancelled, std::atomic<float>& progress) {
    switch (request.preset) {
        case ExportPreset::H264_1920x1080: return std::make_unique<TranscodeJob>(request, input, cancelled, progress);
        case ExportPreset::AppleM4A: return std::make_unique<AudioJob>(request, input, cancelled, progress);
        case ExportPreset::Passthrough: break;
    }
    return std::make_unique<PassthroughJob>(request, input, cancelled, progress);
}

class FfmpegExportSession final : public ExportSession {
public:
    FfmpegExportSession(ExportRequest request, base::Result<InputPtr> input)
        : request_(std::move(request)), input_(std::move(input)) {}

    ~FfmpegExportSession() override {
        cancel();
        if (worker_.joinable()) worker_.join();
    }

    void start(std::function<void()> done) override {
        {
            std::lock_guard lock(mutex_);
            status_ = ExportStatus::Exporting;
        }
        worker_ = std::thread([this, done = std::move(done)] {
            run();
            if (done) done();
        });
    }

    float progress() const override { return progress_.load(); }
    void cancel() override { cancelled_.store(true); }

    ExportStatus status() const override {
        std::lock_guard lock(mutex_);
        return status_;
    }

    std::optional<std::string> error_description() const override {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    void run() {
        base::Status done = input_ ? make_job(request_, **input_, cancelled_, progress_)->run()
                                   : base::fail("cannot open the source: ", input_.error());
        std::lock_guard lock(mutex_);
        if (done) {
            status_ = ExportStatus::Completed;
        } else if (cancelled_.load()) {
            status_ = ExportStatus::Cancelled;
        } else {
            status_ = ExportStatus::Failed;
            error_ = done.error();
        }
    }

    const ExportRequest request_;
    base::Result<InputPtr> input_;  // the worker's once started
    std::atomic<bool> cancelled_{false};
    std::atomic<float> progress_{0.0f};
    mutable std::mutex mutex_;  // guards status_ and error_
    ExportStatus status_ = ExportStatus::Unknown;
    std::optional<std::string> error_;
    std::thread worker_;
};

bool preset_fits(ExportPreset preset, const AVFormatContext& input) {
    bool audio = false;
    for (unsigned i = 0; i < input.nb_streams; ++i) audio = audio || is_audio(*input.streams[i]);
    if (preset == ExportPreset::AppleM4A) return audio;
    return audio || first_video_stream(input) >= 0;
}

}  // namespace

const char* preset_name(ExportPreset preset) {
    switch (preset) {
        case ExportPreset::H264_1920x1080: return "1920x1080";
        case ExportPreset::AppleM4A: return "AppleM4A";
        case ExportPreset::Passthrough: break;
    }
    return "passthrough";
}

std::unique_ptr<ExportSession> make_export_session(const ExportRequest& request) {
    auto input = open_input(request.source);
    if (input && !preset_fits(request.preset, **input)) return nullptr;
    return std::make_unique<FfmpegExportSession>(request, std::move(input));
}

}  // namespace platform::media
