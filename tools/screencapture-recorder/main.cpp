// screencapture-recorder: the recording half of the screencapture tool, which checks the target
// and then becomes this program. Records a display, a region or a window into a QuickTime movie
// through the same capture stream and live writer as the recorder's other back-end.
//
// SIGINT or SIGTERM finishes the movie and exits 0. SIGSTOP pauses the recording and SIGCONT
// continues it: the paused time is cut out of the movie. When it cannot record it says why on
// standard error and exits 1 at once; a capture that fails later (the window closed) keeps
// what was recorded, says why and exits 1. Wrong arguments exit 2.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/capture/capture_stream.h"
#include "platform/capture/shareable_content.h"
#include "screencapture_tool/command_line.h"
#include "screencapture_tool/pause_timeline.h"
#include "screencapture_tool/target.h"
#include "video/fragmented_writer_macos/live_writer.h"
#include "video/macos/sck_stream.h"

namespace {

using namespace std::chrono_literals;
namespace cap = platform::capture;
using screencapture_tool::PauseTimeline;
using video::fragmented_writer_macos::AudioSource;
using video::fragmented_writer_macos::LiveWriter;

// A stand-still shorter than this is scheduling, not a pause.
constexpr auto kShortestPause = 100ms;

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

base::Result<Capture> start(const screencapture_tool::Request& request, std::shared_ptr<Delegate> delegate,
                            PauseTimeline& timeline) {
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
    auto writer = LiveWriter::create(request.path, target->width, target->height, false, request.microphone);
    if (!writer) return std::unexpected(writer.error());
    capture.writer = std::move(*writer);

    // Samples reach the writer on the paused-away time line.
    const LiveWriter& w = *capture.writer;
    auto screen = capture.stream->add_screen_output([w, &timeline](const cap::ScreenSample& sample) {
        timeline.seen(sample.pts);
        const auto at = timeline.map(sample.pts);
        if (!at) return;
        cap::ScreenSample moved = sample;
        moved.pts = *at;
        if (moved.image) moved.image->pts = *at;
        video::macos::route_screen_sample(w, moved);
    });
    if (!screen) return std::unexpected(screen.error());
    if (request.microphone) {
        auto mic = capture.stream->add_audio_output(
            cap::OutputType::Microphone, [w, &timeline](const platform::media::AudioBuffer& buffer) {
                const auto at = buffer.pts ? timeline.map(*buffer.pts) : std::nullopt;
                if (!at) return;
                platform::media::AudioBuffer moved = buffer;
                moved.pts = *at;
                w.append_audio(AudioSource::Microphone, moved);
            });
        if (!mic) return std::unexpected(mic.error());
    }
    if (auto started = capture.stream->start_capture(); !started) return std::unexpected(started.error());
    return capture;
}

// Waits for the end: a stop signal (true) or a failed capture (false). A SIGCONT on the way
// cuts the pause out of the time line.
bool wait_for_end(const sigset_t& signals, const Delegate& delegate, PauseTimeline& timeline) {
    while (!delegate.failed()) {
        int sig = 0;
        if (::sigwait(&signals, &sig) != 0) continue;
        if (sig == SIGCONT) timeline.continued(monotonic_now(), kShortestPause);
        if (sig == SIGINT || sig == SIGTERM) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const auto request = screencapture_tool::read_command_line(argc, argv);
    if (!request) return 2;
    // Before any thread starts: the signals reach only sigwait below.
    const sigset_t signals = screencapture_tool::block_recorder_signals();

    auto delegate = std::make_shared<Delegate>();
    PauseTimeline timeline;
    auto capture = start(*request, delegate, timeline);
    if (!capture) {
        std::fprintf(stderr, "cannot record: %s\n", capture.error().c_str());
        return 1;
    }
    const bool stopped = wait_for_end(signals, *delegate, timeline);
    (void)capture->stream->stop_capture();
    auto finished = capture->writer->finish();
    if (!stopped) std::fprintf(stderr, "recording stopped early: %s\n", delegate->error().c_str());
    if (!finished) {
        std::fprintf(stderr, "could not finish the movie: %s\n", finished.error().c_str());
        return 1;
    }
    return stopped ? 0 : 1;
}
