// A recording output built on the capture-stream and movie-writer roles. The movie is opened at
// the first picture (its size is the picture's), so audio that comes before it is dropped. Each
// output remembers the stream's last picture in a memo shared by every output of that stream;
// a new output starts its movie with that picture at the first idle sample it receives, so a
// segment attached while the screen is still (the stream then sends only idle samples) still
// begins with a key frame. An output made to begin at its attach begins its movie there instead,
// with that picture and every sound sample from then on, and one removed at a time ends there:
// two such outputs handed over at one time meet without a gap. A sound buffer is stamped where its
// first sample was captured, on a count that may run a little ahead of the clock, so one
// delivered before the attach can reach past it: such a movie begins no earlier than the end of
// the sound the stream has delivered, which the outputs before it hold whole.
#include <algorithm>
#include <condition_variable>
#include <chrono>
#include <map>
#include <set>
#include <mutex>
#include <utility>

#include "platform/capture/recording_output.h"
#include "platform/media/movie_writer.h"

namespace platform::capture {
namespace {

using media::MediaTime;

// The last picture any output of one stream received, and where the sound it delivered ends.
struct FrameMemo {
    std::mutex mutex;
    std::optional<media::VideoFrame> last;
    std::optional<MediaTime> sound_end;
};

// Memos by stream, alive while an output of that stream is.
std::shared_ptr<FrameMemo> memo_for(const CaptureStream& stream) {
    static std::mutex mutex;
    static std::map<const CaptureStream*, std::weak_ptr<FrameMemo>> memos;
    std::lock_guard lock(mutex);
    std::erase_if(memos, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = memos[&stream];
    auto memo = slot.lock();
    if (!memo) slot = memo = std::make_shared<FrameMemo>();
    return memo;
}

// How long a removal at a time waits for the samples captured before it: sound comes in
// stretches of up to 100 ms and a still screen sends a sample every 250 ms.
constexpr auto kOnTheirWay = std::chrono::milliseconds(1000);

uint32_t even(uint32_t n) { return std::max<uint32_t>(2, n + (n & 1)); }

// How much of each sound source the writer may hold while it is behind (a stalled disk, a starved
// encoder): a picture it has no room for is replaced by the next, but sound it has no room for is
// gone. About 11 MB a source. A writer further behind than that fails the recording, which ends
// with what was written.
constexpr MediaTime kSoundBacklog = std::chrono::seconds(30);

// What the delivery threads share; every writer call is made under `mutex`.
struct Recording {
    std::filesystem::path path;
    bool with_video = true;
    bool fragmented = false;
    std::vector<OutputType> audio_types;  // the captured audio, one track each, in this order
    std::shared_ptr<FrameMemo> memo;
    std::function<void(const std::string&)> on_failure;

    std::mutex mutex;
    std::unique_ptr<media::MovieWriter> writer;
    std::optional<std::string> failure;  // the first; nothing is written after it
    bool failure_told = false;           // on_failure has it
    MediaTime last_end{};  // of the last sample written, still screens and sound included
    bool ended = false;
    // The stream's last picture when the output was attached, or the last before its start.
    std::optional<media::VideoFrame> first_picture;
    bool from_attach = false;
    std::optional<MediaTime> from;   // where a movie begun at its attach begins
    std::optional<MediaTime> until;  // where the movie ends, once asked
    static constexpr int kScreenInput = -1;  // audio inputs count from 0
    std::set<int> inputs_past_end;
    std::condition_variable passed_end;

    void note_failure(const std::string& text) {
        if (failure) return;
        failure = text;
        if (!on_failure) return;
        failure_told = true;
        on_failure(text);
    }

    // A writer that failed on its own thread is not ready from then on: its failure is the
    // output's, not a reason to drop the sample and go on.
    bool writer_failed() {
        if (writer->status() != media::WriterStatus::Failed) return false;
        note_failure(writer->error_text());
        return true;
    }

    // What `remove` answers: the failure, unless on_failure was told it.
    base::Status untold_failure() const {
        return failure && !failure_told ? base::fail(*failure) : base::Status{};
    }

    // Opens the movie at `at`: sized after `frame`, or audio alone without one.
    void open(const media::VideoFrame* frame, MediaTime at) {
        media::MovieWriterOptions options{.path = path, .with_video = frame != nullptr, .fragmented = fragmented};
        if (frame) {
            const uint32_t width = even(frame->width), height = even(frame->height);
            options.video = {.width = width, .height = height,
                             .bitrate = std::clamp<uint64_t>(uint64_t(width) * height * 13 / 2, 2'000'000, 24'000'000)};
        }
        for (OutputType type : audio_types)
            options.audio.push_back({.name = type == OutputType::Audio ? "system audio" : "microphone"});
        options.audio_backlog = kSoundBacklog;
        auto opened = media::open_movie_writer(options);
        if (!opened) return note_failure(opened.error());
        writer = std::move(*opened);
        writer->start_session(at);
    }

    void picture_locked(const media::VideoFrame& frame, MediaTime at) {
        if (ended || failure) return;
        if (!writer) open(&frame, at);
        if (!writer) return;
        if (!writer->video_ready()) {
            writer_failed();
            return;
        }
        if (auto appended = writer->append_video(frame, at); !appended) return note_failure(appended.error());
        last_end = std::max(last_end, at);
    }

    // The picture stays: the writer sends it again as a key frame once one is due, so key frames
    // stay within their spacing where moving content turns still.
    void still_locked(MediaTime at) {
        if (ended || failure || !writer) return;
        writer->note_still(at);
        last_end = std::max(last_end, at);
    }

    // An input delivered a sample from the end on: nothing more of it is on its way.
    void past_end(int input) {
        inputs_past_end.insert(input);
        passed_end.notify_all();
    }

    // A movie that begins at its attach and has not begun yet: the picture before it starts it.
    void begin_at_start_locked() {
        if (writer || !from || !first_picture) return;
        picture_locked(*std::exchange(first_picture, std::nullopt), *from);
    }

    void screen(const ScreenSample& sample) {
        if (sample.image) {
            std::lock_guard lock(memo->mutex);
            memo->last = *sample.image;
        }
        std::lock_guard lock(mutex);
        if (until && sample.pts >= *until) return past_end(kScreenInput);
        if (from_attach) {
            // Captured before the start: at most the picture the movie begins with.
            if (!from || sample.pts < *from) {
                if (sample.image) first_picture = *sample.image;
                return;
            }
            if (!(sample.image && sample.pts == *from)) begin_at_start_locked();
        }
        if (!sample.image) {
            // An idle screen: the movie's last frame lasts on, and a movie not yet begun begins
            // with the stream's last picture, at this sample's time.
            if (first_picture) picture_locked(*std::exchange(first_picture, std::nullopt), sample.pts);
            else still_locked(sample.pts);
            return;
        }
        first_picture.reset();
        picture_locked(*sample.image, sample.pts);
    }

    void sound(size_t input, const media::AudioBuffer& buffer) {
        if (const auto end = buffer.end()) {
            std::lock_guard lock(memo->mutex);
            memo->sound_end = std::max(memo->sound_end.value_or(*end), *end);
        }
        std::lock_guard lock(mutex);
        if (ended || failure) return;
        if (from_attach && !from) return;  // captured before the start
        if (until && buffer.pts && *buffer.end() >= *until) past_end(int(input));
        // A buffer across the start or the end gives the movie only its frames inside.
        auto part = from_attach || until ? media::frames_between(buffer, from, until) : buffer;
        if (!part) return;
        if (from_attach) begin_at_start_locked();
        if (!writer && !with_video) open(nullptr, from ? *from : part->pts.value_or(MediaTime{}));
        if (!writer) return;
        if (!writer->audio_ready(input)) {
            if (!writer_failed())
                note_failure("write movie: " +
                             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kSoundBacklog).count()) +
                             " s of sound are waiting to be written: the disk is not keeping up");
            return;
        }
        if (auto appended = writer->append_audio(input, *part); !appended) return note_failure(appended.error());
        if (const auto end = part->end()) last_end = std::max(last_end, *end);
    }
};

class StreamRecordingOutput final : public RecordingOutput {
public:
    StreamRecordingOutput(CaptureStream& stream, std::shared_ptr<Recording> recording)
        : stream_(stream), recording_(std::move(recording)) {}

    ~StreamRecordingOutput() override {
        if (!removed_) (void)remove();
        wait_finished();
    }

    void attach(OutputId id) { ids_.push_back(id); }

    base::Status remove_at(MediaTime end) override {
        {
            std::unique_lock lock(recording_->mutex);
            recording_->until = end;
            const size_t inputs = recording_->audio_types.size() + (recording_->with_video ? 1 : 0);
            recording_->passed_end.wait_for(lock, kOnTheirWay, [&] {
                return recording_->inputs_past_end.size() >= inputs || recording_->failure.has_value();
            });
        }
        return remove();
    }

    std::optional<MediaTime> start_time() const override {
        std::lock_guard lock(recording_->mutex);
        return recording_->from;
    }

    base::Status remove() override {
        removed_ = true;
        for (OutputId id : ids_) stream_.remove_output(id);
        std::lock_guard lock(recording_->mutex);
        recording_->ended = true;
        if (!recording_->writer) {
            // Nothing was captured: there is no movie to finish.
            mark_finished();
            return recording_->untold_failure();
        }
        recording_->writer_failed();
        recording_->writer->end_session(recording_->until.value_or(recording_->last_end));
        // The writer finishes on its own thread; the file settles once the trailer is written.
        // A failure of the trailer reaches on_failure from there.
        recording_->writer->finish([this] {
            {
                std::lock_guard finishing(recording_->mutex);
                recording_->writer_failed();
            }
            mark_finished();
        });
        return recording_->untold_failure();
    }

private:
    void mark_finished() {
        std::lock_guard lock(done_mutex_);
        finished_ = true;
        done_.notify_all();
    }
    void wait_finished() {
        std::unique_lock lock(done_mutex_);
        done_.wait(lock, [&] { return finished_; });
    }

    CaptureStream& stream_;
    std::shared_ptr<Recording> recording_;
    std::vector<OutputId> ids_;
    bool removed_ = false;
    std::mutex done_mutex_;
    std::condition_variable done_;
    bool finished_ = false;
};

}  // namespace

base::Result<std::unique_ptr<RecordingOutput>> add_recording_output(CaptureStream& stream,
                                                                     const RecordingOutputConfiguration& configuration) {
    auto recording = std::make_shared<Recording>();
    recording->path = configuration.path;
    recording->with_video = configuration.with_video;
    recording->fragmented = configuration.fragmented;
    recording->on_failure = configuration.on_failure;
    recording->from_attach = configuration.from_attach;
    recording->memo = memo_for(stream);
    auto output = std::make_unique<StreamRecordingOutput>(stream, recording);

    // Audio first, so the movie knows its tracks before the first picture opens it.
    std::vector<std::pair<OutputType, AudioHandler>> audio;
    for (OutputType type : {OutputType::Audio, OutputType::Microphone}) {
        const size_t input = recording->audio_types.size();
        auto id = stream.add_audio_output(type, [recording, input](const media::AudioBuffer& b) {
            recording->sound(input, b);
        });
        if (!id) continue;  // the stream does not capture this audio
        recording->audio_types.push_back(type);
        output->attach(*id);
    }

    if (configuration.with_video) {
        {
            std::lock_guard lock(recording->memo->mutex);
            std::lock_guard own(recording->mutex);
            recording->first_picture = recording->memo->last;
        }
        auto id = stream.add_screen_output([recording](const ScreenSample& sample) { recording->screen(sample); });
        if (!id) return base::fail(id.error());  // the output's destructor detaches the audio
        output->attach(*id);
    }
    // Every input is attached: a sample captured from now on reaches this output, and so does
    // every sound sample after what the stream delivered before.
    if (configuration.from_attach) {
        std::lock_guard lock(recording->memo->mutex);
        std::lock_guard own(recording->mutex);
        const MediaTime now = std::chrono::steady_clock::now().time_since_epoch();
        recording->from = std::max(now, recording->memo->sound_end.value_or(now));
    }
    return std::unique_ptr<RecordingOutput>(std::move(output));
}

}  // namespace platform::capture
