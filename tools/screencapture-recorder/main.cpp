// screencapture-recorder: the recording half of the screencapture tool, which checks the target
// and then becomes this program. Records a display, a region or a window into a QuickTime movie
// through the same capture stream and live writer as the recorder's other back-end.
//
// Once the movie has its first picture it says "recording" on standard output.
// SIGINT or SIGTERM finishes the movie and exits 0, and so does the end of the program that
// started it (a crashed program must not leave a recording running unseen). SIGSTOP pauses the
// recording and SIGCONT continues it: the paused time is cut out of the movie. When it cannot
// record it says why on standard error and exits 1 at once; a capture that fails later (the
// window closed) keeps what was recorded, says why and exits 1; a movie that could not be
// written in full (a full disk) ends the recording as soon as a write fails, says why and
// exits 3. Wrong arguments exit 2.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "platform/capture/capture_stream.h"
#include "platform/capture/shareable_content.h"
#include "screencapture_tool/command_line.h"
#include "screencapture_tool/parent.h"
#include "screencapture_tool/pause_timeline.h"
#include "screencapture_tool/sample_sink.h"
#include "screencapture_tool/target.h"
#include "video/fragmented_writer_macos/live_writer.h"
#include "video/macos/sck_stream.h"

namespace {

using namespace std::chrono_literals;
namespace cap = platform::capture;
using screencapture_tool::PauseTimeline;
using screencapture_tool::SampleSink;
using video::fragmented_writer_macos::LiveWriter;

// A stand-still shorter than this is scheduling, not a pause.
constexpr auto kShortestPause = 100ms;
// How often the process notes that it runs: the precision of a pause's start.
constexpr auto kHeartbeat = 5ms;
// How long a stop waits for the movie's first picture.
constexpr auto kFirstFrameWait = 2000ms;

platform::media::MediaTime monotonic_now() { return std::chrono::steady_clock::now().time_since_epoch(); }

// The capture's failure, for the main thread to act on.
class Delegate final : public cap::StreamDelegate {
public:
    void stream_did_stop_with_error(const std::string& error) override {
        {
            std::lock_guard lock(mutex_);
            error_ = error;
        }
        failed_ = true;
        ::kill(::getpid(), SIGUSR1);  // wakes the main thread's signal wait
    }
    bool failed() const { return failed_; }
    std::string error() const {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    mutable std::mutex mutex_;
    std::string error_;
    std::atomic<bool> failed_ = false;
};

struct Capture {
    std::unique_ptr<cap::CaptureStream> stream;
    std::optional<LiveWriter> writer;
};

// Opens every input and starts capturing before the movie is created: an input that cannot be
// opened fails the tool at once and leaves no file.
base::Result<Capture> start(const screencapture_tool::Request& request, std::shared_ptr<Delegate> delegate,
                            SampleSink& sink) {
    auto scope = screencapture_tool::scope_of(request);
    if (!scope) return std::unexpected(scope.error());
    video::RecordingAudioOptions options{.microphone = request.microphone};
    if (request.microphone_device) options.mic_device_id = std::to_string(*request.microphone_device);

    auto content = video::macos::shareable_content();
    if (!content) return std::unexpected(content.error());
    auto target = video::macos::stream_target(*scope, *content);
    if (!target) return std::unexpected(target.error());
    target->shows_cursor = request.cursor && target->shows_cursor;
    auto config = video::macos::stream_configuration(*target, options);
    if (!config) return std::unexpected(config.error());

    Capture capture;
    auto stream = cap::create_capture_stream(target->filter, *config, delegate);
    if (!stream) return std::unexpected(stream.error());
    capture.stream = std::move(*stream);
    auto screen = capture.stream->add_screen_output([&sink](const cap::ScreenSample& s) { sink.screen(s); });
    if (!screen) return std::unexpected(screen.error());
    if (request.microphone) {
        auto mic = capture.stream->add_audio_output(
            cap::OutputType::Microphone, [&sink](const platform::media::AudioBuffer& b) { sink.microphone(b); });
        if (!mic) return std::unexpected(mic.error());
    }
    if (auto started = capture.stream->start_capture(); !started) return std::unexpected(started.error());

    auto writer = LiveWriter::create(request.path, target->width, target->height, false, request.microphone);
    if (!writer) return std::unexpected(writer.error());
    // A movie that can no longer be written (a full disk) ends the recording at once: what it
    // holds is finished and the exit status tells the engine.
    writer->on_failure([delegate](const std::string& failure) {
        delegate->stream_did_stop_with_error("could not write the movie: " + failure);
    });
    capture.writer = *writer;
    sink.attach(std::move(*writer));
    return capture;
}

bool is_stop(int sig) {
    if (sig == screencapture_tool::kParentGoneSignal) return screencapture_tool::parent_gone();
    return sig == SIGINT || sig == SIGTERM;
}

// Waits for the end: a stop signal or the parent's end (true), or a failed capture (false).
// SIGCONT is not taken here but by the time line, where it cuts the pause; a stop that comes
// with one (a paused tool is continued, then interrupted) has its pause cut before it returns,
// so the last samples of the stop land after the cut.
bool wait_for_end(const sigset_t& signals, const Delegate& delegate, PauseTimeline& timeline) {
    sigset_t stops = signals;
    sigdelset(&stops, SIGCONT);
    while (!delegate.failed()) {
        int sig = 0;
        if (::sigwait(&stops, &sig) != 0 || !is_stop(sig)) continue;
        timeline.alive(monotonic_now());
        return true;
    }
    return false;
}

// Tells the time line every few milliseconds that the process runs: a pause begins at the last
// beat before the stop, however still the screen and silent the sound, and the first beat after
// the continue cuts it even when no sample comes.
std::jthread beat(PauseTimeline& timeline) {
    return std::jthread([&timeline](std::stop_token stop) {
        while (!stop.stop_requested()) {
            timeline.alive(monotonic_now());
            std::this_thread::sleep_for(kHeartbeat);
        }
    });
}

// Says kFirstPictureWord on standard output once the movie has its first picture (the start
// waits for it), unless the capture failed first.
std::jthread announce_first_picture(const SampleSink& sink, const Delegate& delegate) {
    return std::jthread([&sink, &delegate](std::stop_token stop) {
        // Nobody left to read it (the program ended) is no reason to die: the write just fails.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        while (!stop.stop_requested() && !delegate.failed()) {
            if (sink.has_frame()) {
                const auto word = screencapture_tool::kFirstPictureWord;
                (void)!::write(STDOUT_FILENO, word.data(), word.size());
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
    });
}

// A stop that came before the first picture reached the movie waits a little for it: a
// recording stopped at once is a short movie, not none.
void wait_for_first_frame(const SampleSink& sink, const Delegate& delegate) {
    for (auto waited = 0ms; !sink.has_frame() && !delegate.failed() && waited < kFirstFrameWait; waited += 10ms)
        std::this_thread::sleep_for(10ms);
}

}  // namespace

int main(int argc, char** argv) {
    // First of all, before any thread starts: the signals reach only sigwait below, and one
    // sent while the tool is still starting waits for it.
    const sigset_t signals = screencapture_tool::block_recorder_signals();
    screencapture_tool::end_with_parent();  // also when started without the checker
    // The windows the program leaves out of its recordings are its own, not the tool's.
    if (!screencapture_tool::parent_gone())
        platform::capture::honour_marks_of(screencapture_tool::expected_parent());
    // A write past the file size limit then fails with EFBIG like one on a full disk, and the
    // movie is finished with what it holds instead of the process being killed mid-write.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    const auto request = screencapture_tool::read_command_line(argc, argv);
    if (!request) return 2;

    auto delegate = std::make_shared<Delegate>();
    PauseTimeline timeline(screencapture_tool::take_continue_signal, monotonic_now, kShortestPause);
    SampleSink sink(timeline);
    std::jthread beating = beat(timeline);
    auto capture = start(*request, delegate, sink);
    if (!capture) {
        std::fprintf(stderr, "cannot record: %s\n", capture.error().c_str());
        return 1;
    }
    std::jthread announcing = announce_first_picture(sink, *delegate);
    const bool stopped = wait_for_end(signals, *delegate, timeline);
    if (stopped) wait_for_first_frame(sink, *delegate);
    announcing = {};
    (void)capture->stream->stop_capture();
    auto finished = capture->writer->finish();
    if (!stopped) std::fprintf(stderr, "recording stopped early: %s\n", delegate->error().c_str());
    if (!finished) {
        std::fprintf(stderr, "could not finish the movie: %s\n", finished.error().c_str());
        return screencapture_tool::kExitMovieNotWritten;
    }
    return stopped ? 0 : 1;
}
