// The audio-only session on a capture stream of the first display: the stream captures the
// computer's audio and/or the microphone, and a recording output attached to it writes that
// audio alone into the movie. The screen is sampled only as often as the stream's slowest rate
// allows, since nothing of it is kept.
#include <atomic>

#include "audio_only/macos/stream_session.h"
#include "platform/capture/capture_stream.h"
#include "platform/capture/recording_output.h"
#include "platform/capture/shareable_content.h"

namespace audio_only::macos {
namespace {

namespace cap = platform::capture;

// Hands the first failure of the stream or of its recording output to the recorder's handler,
// once: a failing stream often takes the movie down with it.
class FailureOnce {
public:
    explicit FailureOnce(FailureHandler handler) : handler_(std::move(handler)) {}
    void operator()(const std::string& error) {
        if (!told_.exchange(true) && handler_) handler_(error);
    }

private:
    FailureHandler handler_;
    std::atomic<bool> told_ = false;
};

class FailureDelegate final : public cap::StreamDelegate {
public:
    explicit FailureDelegate(std::shared_ptr<FailureOnce> failure) : failure_(std::move(failure)) {}
    void stream_did_stop_with_error(const std::string& error) override { (*failure_)(error); }

private:
    std::shared_ptr<FailureOnce> failure_;
};

class StreamSession final : public Session {
public:
    StreamSession(std::unique_ptr<cap::CaptureStream> stream, std::shared_ptr<FailureOnce> failure)
        : stream_(std::move(stream)), failure_(std::move(failure)) {}
    ~StreamSession() override { output_.reset(); }

    base::Status attach(const std::filesystem::path& path) {
        // Fragmented, so that a crash leaves audio that recovery can extract.
        auto output = cap::add_recording_output(
            *stream_, {.path = path,
                       .with_video = false,
                       .fragmented = true,
                       .on_failure = [failure = failure_](const std::string& error) { (*failure)(error); }});
        if (!output) return std::unexpected(output.error());
        output_ = std::move(*output);
        return {};
    }
    base::Status start_capture() override { return stream_->start_capture(); }
    cap::StopStatus stop_capture() override { return stream_->stop_capture(); }
    cap::StopStatus remove_output() override {
        if (!output_)
            return std::unexpected(cap::StopError{cap::StopFailure::AlreadyStopped, "the recording output does not exist"});
        auto removed = output_->remove();
        output_.reset();  // waits for the movie's trailer
        if (!removed) return std::unexpected(cap::StopError{cap::StopFailure::Failed, removed.error()});
        return {};
    }

private:
    std::unique_ptr<cap::CaptureStream> stream_;
    std::shared_ptr<FailureOnce> failure_;
    std::unique_ptr<cap::RecordingOutput> output_;  // released before the stream
};

}  // namespace

base::Result<std::unique_ptr<Session>> create_stream_session(const SessionConfiguration& configuration,
                                                            FailureHandler on_failure) {
    auto displays = cap::displays();
    if (!displays) return base::fail("shareable content: ", displays.error());
    if (displays->empty()) return base::fail("No display is available for the audio capture stream to attach to");
    const cap::Display& display = displays->front();
    const cap::StreamConfiguration config{
        .width = std::max<uint32_t>(1, display.pixel_width),
        .height = std::max<uint32_t>(1, display.pixel_height),
        .shows_cursor = false,
        .captures_audio = configuration.computer_audio,
        .sample_rate = 48'000,
        .channel_count = 2,
        .minimum_frame_interval = std::chrono::seconds(1),
        .captures_microphone = configuration.microphone,
        .microphone_id = configuration.microphone_id,
    };
    auto failure = std::make_shared<FailureOnce>(std::move(on_failure));
    auto stream = cap::create_capture_stream(cap::StreamFilter{.content = cap::StreamFilter::Display{display.id}}, config,
                                             std::make_shared<FailureDelegate>(failure));
    if (!stream) return base::fail("create audio capture stream: ", stream.error());
    auto session = std::make_unique<StreamSession>(std::move(*stream), failure);
    if (auto attached = session->attach(configuration.path); !attached)
        return base::fail("add audio recording output: ", attached.error());
    return std::unique_ptr<Session>(std::move(session));
}

}  // namespace audio_only::macos
