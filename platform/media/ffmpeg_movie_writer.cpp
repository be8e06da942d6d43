// The movie-writer role on FFmpeg: libx264 and AAC encoders feeding the
// QuickTime muxer on one encoder thread, with a bounded queue per input.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/media/ffmpeg/aac_encoder.h"
#include "platform/media/ffmpeg/h264_encoder.h"
#include "platform/media/ffmpeg/movie_muxer.h"
#include "platform/media/movie_writer.h"

namespace platform::media {
namespace {

using namespace ffmpeg;

// Queued samples per input before it stops being ready: half a second of screen frames at 30
// frames per second; the options' backlog of sound, however small its buffers. Sound is measured
// by its length, not by buffers: a stop asks the audio server for 5 ms buffers, and a writer still
// behind the capture at that moment must take all of the sound up to the stop. The count of
// buffers is bounded too, at one a millisecond, for the cost of each queued item.
constexpr size_t kVideoQueue = 16;
size_t most_audio_buffers(MediaTime backlog) {
    return size_t(std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(backlog).count()));
}
// The first fragment holds this much (1/90000 s): a crash before the second key frame (2 s in),
// or before 2 s of audio alone, still leaves a movie. Later ones run from key frame to key frame.
constexpr int64_t kFirstFragmentTicks = 45000;

int64_t ticks_at(MediaTime since_start, AVRational time_base) {
    return av_rescale_q(since_start.count(), {1, 1'000'000'000}, time_base);
}

struct Encoders {
    std::unique_ptr<H264Encoder> video;
    int video_stream = 0;
    std::vector<std::unique_ptr<AacEncoder>> audio;
    std::vector<int> audio_streams;
};

class FfmpegMovieWriter final : public MovieWriter {
public:
    FfmpegMovieWriter(const MovieWriterOptions& options, std::unique_ptr<MovieMuxer> muxer, Encoders encoders)
        : real_time_(options.real_time),
          audio_backlog_(options.audio_backlog),
          audio_buffers_(most_audio_buffers(options.audio_backlog)),
          muxer_(std::move(muxer)),
          encoders_(std::move(encoders)),
          held_video_(make_packet()),
          fragmented_(options.fragmented),
          queued_(1 + encoders_.audio.size(), 0),
          queued_sound_(1 + encoders_.audio.size(), MediaTime{}),
          worker_([this] { run(); }) {}

    ~FfmpegMovieWriter() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        space_.notify_all();
        if (worker_.joinable()) worker_.join();
        // A writer that never finished keeps what it wrote: closing without a
        // trailer leaves every complete fragment readable.
        muxer_->close_without_trailer();
    }

    void start_session(MediaTime at) override {
        std::lock_guard lock(mutex_);
        session_start_ = at;
    }

    bool video_ready() const override { return encoders_.video && ready(0); }
    bool audio_ready(size_t input) const override { return input < encoders_.audio.size() && ready(input + 1); }

    base::Status append_video(const VideoFrame& frame, MediaTime pts) override {
        std::unique_lock lock(mutex_);
        const int64_t ticks = ticks_at(pts - session_start_, H264Encoder::kTimeBase);
        return enqueue(lock, Item{.input = 0, .ticks = ticks, .frame = frame});
    }

    void note_still(MediaTime at) override {
        if (!encoders_.video) return;
        std::unique_lock lock(mutex_);
        const int64_t ticks = ticks_at(at - session_start_, H264Encoder::kTimeBase);
        if (!still_key_from_ || ticks < *still_key_from_) return;
        if (!accepting_ || error_ || (real_time_ && !has_room(0))) return;
        // One note asks for the key frame; the next ones wait for the encoder's answer.
        still_key_from_.reset();
        (void)enqueue(lock, Item{.input = 0, .ticks = ticks, .still = true});
    }

    base::Status append_audio(size_t input, const AudioBuffer& buffer) override {
        std::unique_lock lock(mutex_);
        if (input >= encoders_.audio.size()) return base::fail("no audio input ", std::to_string(input));
        const int64_t position = ticks_at(buffer.pts.value_or(session_start_) - session_start_,
                                          encoders_.audio[input]->time_base());
        return enqueue(lock, Item{.input = input + 1, .ticks = position, .audio = buffer});
    }

    void end_session(MediaTime at) override {
        std::lock_guard lock(mutex_);
        end_ = at;
    }

    void finish(std::function<void()> done) override {
        {
            std::lock_guard lock(mutex_);
            done_ = std::move(done);
            queue_.push_back(Item{.finish = true});
            accepting_ = false;
        }
        work_.notify_all();
    }

    void cancel() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            accepting_ = false;
            if (status_ == WriterStatus::Writing) status_ = WriterStatus::Cancelled;
        }
        work_.notify_all();
        space_.notify_all();
        if (worker_.joinable()) worker_.join();
        muxer_->discard();
    }

    void abandon() override {
        muxer_->abandon();
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            accepting_ = false;
        }
        work_.notify_all();
        space_.notify_all();
    }

    WriterStatus status() const override {
        std::lock_guard lock(mutex_);
        return status_;
    }

    std::string error_text() const override {
        std::lock_guard lock(mutex_);
        return error_ ? *error_ : "writer status " + status_debug(status_);
    }

private:
    struct Item {
        size_t input = 0;  // 0: video, 1 + n: audio input n
        int64_t ticks = 0; // video: 1/90000 s; audio: samples; both from the session start
        VideoFrame frame;
        AudioBuffer audio;
        bool still = false;  // video: a still screen's note, no frame
        bool finish = false;
    };

    bool ready(size_t input) const {
        std::lock_guard lock(mutex_);
        return accepting_ && !error_ && (!real_time_ || has_room(input));
    }
    // With the lock held.
    bool has_room(size_t input) const {
        if (input == 0) return queued_[0] < kVideoQueue;
        return queued_[input] < audio_buffers_ && queued_sound_[input] < audio_backlog_;
    }
    static MediaTime length_of(const Item& item) { return item.audio.duration().value_or(MediaTime{}); }

    base::Status enqueue(std::unique_lock<std::mutex>& lock, Item item) {
        if (!real_time_) space_.wait(lock, [&] { return stopping_ || error_ || has_room(item.input); });
        if (error_) return base::fail(*error_);
        if (!accepting_) return base::fail("writer status ", status_debug(status_));
        ++queued_[item.input];
        queued_sound_[item.input] += length_of(item);
        queue_.push_back(std::move(item));
        lock.unlock();
        work_.notify_one();
        return {};
    }

    // The encoder thread: encodes and writes in arrival order until stopped.
    void run() {
        for (;;) {
            Item item;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (stopping_) return;
                item = std::move(queue_.front());
                queue_.pop_front();
            }
            if (item.finish) {
                complete();
                return;
            }
            if (!failed()) {
                auto done = process(item);
                if (!done) record_failure(done.error());
            }
            {
                std::lock_guard lock(mutex_);
                --queued_[item.input];
                queued_sound_[item.input] -= length_of(item);
            }
            space_.notify_all();
        }
    }

    bool failed() const {
        std::lock_guard lock(mutex_);
        return error_.has_value();
    }

    base::Status process(const Item& item) {
        if (item.input == 0) {
            if (!encoders_.video) return base::fail("the movie has no video input");
            auto& encoder = *encoders_.video;
            const auto sink = [this](AVPacket& p) { return hold_video(p); };
            auto encoded = item.still ? encoder.note_still(item.ticks, sink) : encoder.encode(item.frame, item.ticks, sink);
            std::lock_guard lock(mutex_);
            still_key_from_ = encoder.still_key_from();
            return encoded;
        }
        return encoders_.audio[item.input - 1]->add(item.audio, item.ticks, audio_sink(item.input - 1));
    }

    PacketSink audio_sink(size_t track) {
        return [this, track](AVPacket& packet) {
            audio_written_[track] = true;
            const AVRational time_base = encoders_.audio[track]->time_base();
            const int64_t end = packet.pts + packet.duration;
            auto written = muxer_->write(packet, encoders_.audio_streams[track], time_base);
            if (!written) return base::context("write movie: ", written);
            // Audio alone: the first fragment closes early too (later ones every 2 s).
            if (encoders_.video || !fragmented_ || first_fragment_cut_ ||
                av_compare_ts(end, time_base, kFirstFragmentTicks, H264Encoder::kTimeBase) < 0)
                return written;
            first_fragment_cut_ = true;
            if (auto filled = fill_unwritten_audio(av_rescale_q(end, time_base, H264Encoder::kTimeBase)); !filled)
                return filled;
            return base::context("write movie: ", muxer_->cut_fragment());
        };
    }

    // Video packets wait for the next one so that each gets its real duration
    // and the last one can be stretched to the session's end.
    base::Status hold_video(AVPacket& packet) {
        base::Status written;
        if (held_video_->data) {
            held_video_->duration = packet.pts - held_video_->pts;
            written = write_video(*held_video_);
        }
        av_packet_unref(held_video_.get());
        av_packet_move_ref(held_video_.get(), &packet);
        return written;
    }

    base::Status write_video(AVPacket& packet) {
        // A key frame closes the fragment before it. The first fragment also
        // carries the movie header, which the muxer holds back until every
        // track has a sample: a source that has sent nothing yet gets silence
        // so that a crash cannot leave a movie without a header.
        const int64_t pts = packet.pts;
        if (packet.flags & AV_PKT_FLAG_KEY) {
            if (auto filled = fill_unwritten_audio(pts); !filled) return filled;
            if (first_video_ticks_) first_fragment_cut_ = true;
        }
        first_video_ticks_ = first_video_ticks_.value_or(pts);
        auto written = muxer_->write(packet, encoders_.video_stream, H264Encoder::kTimeBase);
        if (!written) return base::context("write movie: ", written);
        // The first fragment closes early instead of at the second key frame, 2 s in: a crash
        // before that would leave a file with nothing in it.
        if (!fragmented_ || first_fragment_cut_ || pts - *first_video_ticks_ < kFirstFragmentTicks) return {};
        first_fragment_cut_ = true;
        if (auto filled = fill_unwritten_audio(pts); !filled) return filled;
        return base::context("write movie: ", muxer_->cut_fragment());
    }

    // Silence up to the video time `pts` for each source that has sent nothing yet.
    base::Status fill_unwritten_audio(int64_t pts) {
        for (size_t i = 0; i < encoders_.audio.size(); ++i) {
            if (audio_written_[i]) continue;
            auto& encoder = *encoders_.audio[i];
            const int64_t until = av_rescale_q(pts, H264Encoder::kTimeBase, encoder.time_base());
            if (auto filled = encoder.fill_silence_until(until, audio_sink(i)); !filled) return filled;
        }
        return {};
    }

    base::Status write_last_video() {
        if (!held_video_->data) return {};
        MediaTime end{};
        {
            std::lock_guard lock(mutex_);
            end = end_.value_or(session_start_) - session_start_;
        }
        const int64_t end_ticks = ticks_at(end, H264Encoder::kTimeBase);
        held_video_->duration = std::max<int64_t>(1, end_ticks - held_video_->pts);
        return write_video(*held_video_);
    }

    base::Status flush_and_close() {
        base::Status flushed;
        if (encoders_.video) flushed = encoders_.video->flush([this](AVPacket& p) { return hold_video(p); });
        if (flushed) flushed = write_last_video();
        if (!flushed) return flushed;
        for (size_t i = 0; i < encoders_.audio.size(); ++i)
            if (auto done = encoders_.audio[i]->flush(audio_sink(i)); !done) return done;
        return base::context("write movie: ", muxer_->finish());
    }

    void complete() {
        if (!failed()) {
            if (auto closed = flush_and_close(); !closed) record_failure(closed.error());
        }
        std::function<void()> done;
        {
            std::lock_guard lock(mutex_);
            if (!error_) status_ = WriterStatus::Completed;
            done = std::move(done_);
        }
        if (done) done();
    }

    void record_failure(const std::string& text) {
        {
            std::lock_guard lock(mutex_);
            if (!error_) error_ = text;
            status_ = WriterStatus::Failed;
        }
        muxer_->close_without_trailer();
    }

    const bool real_time_;
    const MediaTime audio_backlog_;
    const size_t audio_buffers_;
    std::unique_ptr<MovieMuxer> muxer_;
    Encoders encoders_;   // used by the encoder thread only
    PacketPtr held_video_;  // encoder thread only
    std::vector<bool> audio_written_ = std::vector<bool>(encoders_.audio.size(), false);  // encoder thread only
    const bool fragmented_;
    std::optional<int64_t> first_video_ticks_;  // encoder thread only
    bool first_fragment_cut_ = false;           // encoder thread only

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable work_;
    std::condition_variable space_;
    std::deque<Item> queue_;
    std::vector<size_t> queued_;            // per input: queued or being encoded
    std::vector<MediaTime> queued_sound_;   // per input: the length of that sound
    MediaTime session_start_{};
    // The encoder's H264Encoder::still_key_from as of the last video item it took: until then a
    // still screen's note asks for nothing.
    std::optional<int64_t> still_key_from_;
    std::optional<MediaTime> end_;
    std::optional<std::string> error_;
    WriterStatus status_ = WriterStatus::Writing;
    bool accepting_ = true;
    bool stopping_ = false;
    std::function<void()> done_;

    std::thread worker_;  // last: starts once everything above exists
};

}  // namespace

std::string status_debug(WriterStatus status) {
    return "AVAssetWriterStatus(" + std::to_string(static_cast<int>(status)) + ")";
}

base::Result<std::unique_ptr<MovieWriter>> open_movie_writer(const MovieWriterOptions& options) {
    quiet_library_logs();
    auto muxer = MovieMuxer::create(options.path);
    if (!muxer) return base::fail("create AVAssetWriter: ", muxer.error());
    const auto refused = [&](const std::string& name) {
        (*muxer)->discard();
        return base::fail("AVAssetWriter refused the ", name, " input");
    };
    Encoders encoders;
    if (options.with_video) {
        auto video = H264Encoder::open(options.video);
        if (!video) return refused(options.video.name);
        encoders.video = std::move(*video);
        auto video_stream = (*muxer)->add_stream(encoders.video->context());
        if (!video_stream) return refused(options.video.name);
        encoders.video_stream = *video_stream;
    }
    for (const auto& input : options.audio) {
        auto audio = AacEncoder::open(input);
        if (!audio) return refused(input.name);
        auto stream = (*muxer)->add_stream((*audio)->context());
        if (!stream) return refused(input.name);
        encoders.audio.push_back(std::move(*audio));
        encoders.audio_streams.push_back(*stream);
    }
    (*muxer)->time_edits_exactly();
    if (auto started = (*muxer)->start(options.fragmented); !started) {
        (*muxer)->discard();
        return base::fail("start AVAssetWriter: ", started.error());
    }
    return std::unique_ptr<MovieWriter>(
        std::make_unique<FfmpegMovieWriter>(options, std::move(*muxer), std::move(encoders)));
}

}  // namespace platform::media
