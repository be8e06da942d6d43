/*
 * Turns screen frames and audio buffers into appends on a fragmented movie writer, all under the
 * one mutex of the shared LiveWriter handle. Core keeps the session state: the first timed frame
 * starts the session, audio that arrives before it is counted and dropped, and end_time follows
 * the latest appended end. Idle notices and audio both call keepalive, which repeats the last
 * frame once it is a second old. finish forces one last repeat at end_time, ends the session and
 * waits for the writer. The first failure is stored, reported to telemetry, and handed to
 * on_failure by locked() after the mutex is released.
 */
#include "video/fragmented_writer_macos/live_writer.h"

#include "telemetry/telemetry.h"
#include "video/fragmented_writer_macos/output_size.h"

namespace video::fragmented_writer_macos {
namespace {

using namespace std::chrono_literals;
using platform::media::MovieWriter;

// Up to 2 s, polled every 5 ms, for the video input to become ready before the final forced repeat
// in finish.
constexpr auto kReadyWait = 2s;
constexpr auto kReadyPoll = 5ms;

double seconds(MediaTime t) {
    return std::chrono::duration<double>(t).count();
}

// The underlying value of AudioSource (0 or 1) indexes audio_input and the per-source stats
// arrays.
size_t index(AudioSource source) {
    return static_cast<size_t>(source);
}

}  // namespace

void Core::extend_end(MediaTime at) {
    // Keeps the maximum, so an audio buffer ending before the latest frame leaves end_time
    // unchanged.
    if (!end_time || *end_time < at) end_time = at;
}

void Core::fail(std::string_view context) {
    const std::string text = std::string(context) + ": " + writer->error_text();
    telemetry::report_message("sck_writer_failed", telemetry::Level::Error,
                              "fragmented recorder stopped writing (" + text +
                                  "). The file stays readable up to the last fragment.");
    error = text;
    // A failure is queued for on_failure only while not finished; locked() delivers it once the
    // mutex is released.
    if (!finished) untold_failure = text;
}

// A movie writer that failed on its own thread stores the failure and is not
// ready from then on: that is a failure to report, not a sample to count.
bool Core::failed_behind(std::string_view context) {
    // Only the Failed status counts. A writer that is merely not ready returns false, and the
    // caller counts a dropped sample instead.
    if (writer->status() != platform::media::WriterStatus::Failed) return false;
    fail(context);
    return true;
}

void Core::append_video_frame(const VideoFrame& frame) {
    // A frame without a timestamp cannot be placed on the timeline, so it is skipped without being
    // counted.
    if (error || finished || !frame.pts) return;
    const MediaTime pts = *frame.pts;
    // The first timed frame starts the session at its own time, so the movie begins with a
    // picture.
    if (!session_start) {
        writer->start_session(pts);
        session_start = pts;
    }
    // Equal times count as out of order too. Because repeats also advance last_video_pts, a real
    // frame timed at or before the latest repeat is dropped here.
    if (last_video_pts && pts <= *last_video_pts) {
        ++stats.video_out_of_order;
        return;
    }
    if (!writer->video_ready()) {
        if (!failed_behind("append screen frame")) ++stats.video_dropped_not_ready;
        return;
    }
    if (!writer->append_video(frame, pts)) return fail("append screen frame");
    ++stats.video_frames;
    last_video_pts = pts;
    last_frame = frame;
    extend_end(pts);
}

void Core::append_audio(AudioSource source, const AudioBuffer& buffer) {
    if (error || finished) return;
    // A source that has no input in the movie is ignored and not counted.
    const auto input = audio_input[index(source)];
    if (!input) return;
    if (!session_start) {
        ++stats.audio_before_first_frame;
        return;
    }
    if (!buffer.pts) return;
    // A buffer that ends at or before the session start lies wholly before the movie. For example,
    // with a start at 10.0 s, a buffer spanning 9.9 to 10.05 s is appended, while one spanning 9.8
    // to 9.95 s is counted as early.
    const MediaTime end = *buffer.end();
    if (end <= *session_start) {
        ++stats.audio_before_first_frame;
        return;
    }
    const char* context = source == AudioSource::SystemAudio ? "append system audio" : "append microphone audio";
    if (!writer->audio_ready(*input)) {
        if (!failed_behind(context)) ++stats.audio_dropped_not_ready[index(source)];
        return;
    }
    if (!writer->append_audio(*input, buffer)) return fail(context);
    ++stats.audio_buffers[index(source)];
    extend_end(end);
    // Audio drives repeats too, so a still screen with sound gets a frame at least every second of
    // audio time.
    keepalive(*buffer.pts, false);
}

// A still screen lasts until the last time it was seen still: the stop repeats the last frame
// there, so a movie of a screen where nothing moves runs from its start to its stop.
void Core::note_idle_video(MediaTime at) {
    if (error || finished || !session_start) return;
    extend_end(at);
    keepalive(at, false);
    // Key frames stay within 2 s where moving content turns still, though the next repeat may
    // come a second after the last new frame.
    if (!error && last_video_pts && at > *last_video_pts) writer->note_still(at);
}

// A repeat is the last frame itself with a new time: the pixels are shared,
// so unlike a retimed copy it cannot fail to be made.
void Core::keepalive(MediaTime at, bool forced) {
    // There is nothing to repeat until a real frame has been written.
    if (!last_frame || !last_video_pts) return;
    if (at <= *last_video_pts) return;
    // Example: the last picture is at 10.0 s. A call at 10.7 s does nothing; a call at 11.0 s
    // appends a repeat and moves last_video_pts to 11.0 s, so the next repeat comes at 12.0 s.
    if (!forced && seconds(at - *last_video_pts) < 1.0) return;
    if (!writer->video_ready()) {
        if (!failed_behind("append repeated screen frame")) ++stats.video_dropped_not_ready;
        return;
    }
    if (!writer->append_video(*last_frame, at)) return fail("append repeated screen frame");
    ++stats.keepalive_frames;
    last_video_pts = at;
    extend_end(at);
}

base::Result<WriterStats> Core::finish() {
    if (finished) return base::fail("recording writer was already finished");
    on_failure = nullptr;  // the stop answers its own failure
    // No frame ever started a session, so there is no movie to end; the writer is cancelled rather
    // than finished.
    if (!session_start) {
        finished = true;
        writer->cancel();
        return base::fail("the capture never delivered a picture of the screen");
    }
    // A failure during recording returns here, before end_session and the finish wait are reached.
    if (error) {
        finished = true;
        last_frame.reset();
        return base::fail(*error);
    }
    // The session can start without any append succeeding, for example when the first frame found
    // the input not ready, so end falls back to the start.
    const MediaTime end = end_time.value_or(*session_start);
    const auto give_up = env.clock->monotonic() + kReadyWait;
    // Waits, with the mutex held, so the forced final repeat is not dropped; a writer failure or
    // the 2 s deadline ends the wait early.
    while (!writer->video_ready() && !failed_behind("finish writing") && env.clock->monotonic() < give_up)
        env.sleeper->sleep(kReadyPoll);
    // keepalive still skips the forced repeat when end is not later than the last frame or repeat.
    if (!error) keepalive(end, true);
    // Catches a failure that the writer found on its own thread after the repeat was appended.
    if (!error) failed_behind("finish writing");
    finished = true;
    last_frame.reset();
    if (error) return base::fail(*error);

    writer->end_session(end);
    // Errors from the wait pass through unchanged, including the 120 s timeout.
    if (auto done = finish_and_wait(*writer, env); !done) return std::unexpected(done.error());
    // The sum includes samples added by count_undelivered; out-of-order frames and audio before
    // the first frame are left out.
    const uint64_t dropped =
        stats.video_dropped_not_ready + stats.audio_dropped_not_ready[0] + stats.audio_dropped_not_ready[1];
    if (dropped != 0)
        telemetry::report_message("sck_writer_dropped_samples", telemetry::Level::Warning,
                                  "fragmented recorder dropped samples the encoder was not ready for: " +
                                      debug_text(stats));
    return stats;
}

platform::media::MovieWriterOptions live_movie_options(const std::filesystem::path& path, uint32_t width,
                                                       uint32_t height, bool system_audio, bool microphone) {
    // A 5120x2880 capture, for example, becomes 4096x2304, and its 61 Mbit/s raw figure is clamped
    // to 24 Mbit/s.
    const OutputSize size = output_size(width, height);
    platform::media::MovieWriterOptions options{
        .path = path,
        .video = {.name = "video", .width = size.width, .height = size.height, .bitrate = output_bitrate(size)},
        .fragmented = true,
        .real_time = true,
    };
    // with_writer numbers the inputs in this same order, system audio first.
    if (system_audio) options.audio.push_back({.name = kSystemAudioInput});
    if (microphone) options.audio.push_back({.name = kMicrophoneInput});
    return options;
}

base::Result<LiveWriter> LiveWriter::create(const std::filesystem::path& path, uint32_t width, uint32_t height,
                                            bool system_audio, bool microphone, WriterEnvironment env) {
    auto writer = new_writer(live_movie_options(path, width, height, system_audio, microphone));
    if (!writer) return std::unexpected(writer.error());
    return with_writer(std::move(*writer), system_audio, microphone, env);
}

LiveWriter LiveWriter::with_writer(std::unique_ptr<MovieWriter> writer, bool system_audio, bool microphone,
                                   WriterEnvironment env) {
    auto shared = std::make_shared<Shared>();
    shared->core.writer = std::move(writer);
    // The microphone's index is 0 when system audio is off and 1 otherwise.
    size_t next = 0;
    if (system_audio) shared->core.audio_input[index(AudioSource::SystemAudio)] = next++;
    if (microphone) shared->core.audio_input[index(AudioSource::Microphone)] = next++;
    shared->core.env = env;
    return LiveWriter(std::move(shared));
}

template <class Step>
void LiveWriter::locked(Step&& step) const {
    // The observer is copied under the lock and called after it is released, so it may call back
    // into this writer without deadlock.
    FailureObserver tell;
    std::optional<std::string> failure;
    {
        std::lock_guard lock(shared_->mutex);
        Core& core = shared_->core;
        step(core);
        // std::exchange clears the queued failure so it is told once. Without an observer the
        // failure stays queued, and on_failure delivers it when it is set.
        if (core.untold_failure && core.on_failure) {
            failure = std::exchange(core.untold_failure, std::nullopt);
            tell = core.on_failure;
        }
    }
    if (failure) tell(*failure);
}

void LiveWriter::append_video_frame(const VideoFrame& frame) const {
    locked([&](Core& core) {
        // Only the call that moves the core from waiting to started or failed wakes the waiters;
        // later frames do not notify.
        const bool waiting = !core.session_start && !core.error;
        core.append_video_frame(frame);
        if (waiting && (core.session_start || core.error)) shared_->first_frame.notify_all();
    });
}

bool LiveWriter::wait_for_first_frame(std::chrono::nanoseconds limit) const {
    std::unique_lock lock(shared_->mutex);
    const Core& core = shared_->core;
    // The result comes from session_start, not from wait_for, so a failure, a finish or a timeout
    // before the first frame all give false.
    shared_->first_frame.wait_for(lock, limit, [&] { return core.session_start || core.error || core.finished; });
    return core.session_start.has_value();
}

void LiveWriter::note_idle_video(MediaTime at) const {
    locked([&](Core& core) { core.note_idle_video(at); });
}

void LiveWriter::append_audio(AudioSource source, const AudioBuffer& buffer) const {
    locked([&](Core& core) { core.append_audio(source, buffer); });
}

void LiveWriter::on_failure(FailureObserver observer) const {
    locked([&](Core& core) { core.on_failure = std::move(observer); });
}

uint32_t LiveWriter::audio_track_count() const {
    std::lock_guard lock(shared_->mutex);
    return uint32_t(shared_->core.audio_input[0].has_value()) + uint32_t(shared_->core.audio_input[1].has_value());
}

void LiveWriter::count_undelivered(uint64_t video, uint64_t system_audio, uint64_t microphone) const {
    std::lock_guard lock(shared_->mutex);
    Core& core = shared_->core;
    core.stats.video_dropped_not_ready += video;
    const uint64_t audio[] = {system_audio, microphone};
    // Undelivered audio of a source without an input is ignored, matching append_audio, which
    // drops such buffers without counting them.
    for (const AudioSource source : {AudioSource::SystemAudio, AudioSource::Microphone})
        if (core.audio_input[index(source)]) core.stats.audio_dropped_not_ready[index(source)] += audio[index(source)];
}

base::Result<WriterStats> LiveWriter::finish() const {
    std::lock_guard lock(shared_->mutex);
    // The whole finish runs under the mutex, so appends from the capture threads block until it
    // returns.
    return shared_->core.finish();
}

}  // namespace video::fragmented_writer_macos
