/*
 * Builds a capture stream from a scope and audio options, routes its samples into a LiveWriter,
 * and sends failures of the stream and the writer to a handler once. build_sck_stream chains the
 * shareable-content query, the target lookup, the configuration and the stream factory, and any
 * error ends the chain. The delegate it installs forwards a stopped stream to report_stream_error,
 * which keeps the first message in SCK_STREAM_ERROR. first_failure_only wraps a handler with a
 * shared flag, so only one of its calls gets through.
 */
#include "video/macos/sck_stream.h"

#include <atomic>

#include "base/seam.h"
#include "telemetry/telemetry.h"
#include "video/macos/environment.h"
#include "video/macos/recording_slot.h"

namespace video::macos {
namespace {

namespace cap = platform::capture;
using fragmented_writer_macos::AudioSource;
using fragmented_writer_macos::LiveWriter;

class SckStreamDelegate final : public cap::StreamDelegate {
public:
    explicit SckStreamDelegate(StreamFailureHandler handler) : handler_(std::move(handler)) {}
    void stream_did_stop_with_error(const std::string& error) override { report_stream_error(error, handler_); }

private:
    StreamFailureHandler handler_;
};

}  // namespace

base::Result<SckStream> build_sck_stream(const VideoScope& scope, const RecordingAudioOptions& options,
                                         StreamFailureHandler handler) {
    const Environment env = environment();
    auto content = base::call_seam(env.shareable_content, "shareable-content query");
    if (!content) return std::unexpected(content.error());
    auto target = stream_target(scope, *content);
    if (!target) return std::unexpected(target.error());
    auto config = stream_configuration(*target, options);
    if (!config) return std::unexpected(config.error());
    auto stream = base::call_seam(env.create_stream, "capture-stream factory", target->filter, *config,
                                  std::make_shared<SckStreamDelegate>(std::move(handler)));
    if (!stream) return base::fail("create capture stream: ", stream.error());
    return SckStream{std::move(*stream), target->width, target->height};
}

void route_screen_sample(const LiveWriter& writer, const cap::ScreenSample& sample) {
    // A sample with no status counts as complete. Any other status, or a missing image, only
    // advances the writer's idle time to the sample's pts.
    const bool complete = !sample.status || *sample.status == cap::FrameStatus::Complete;
    if (complete && sample.image)
        writer.append_video_frame(*sample.image);
    else
        writer.note_idle_video(sample.pts);
}

base::Status attach_writer_outputs(cap::CaptureStream& stream, const LiveWriter& writer, bool computer,
                                   bool microphone) {
    auto screen = stream.add_screen_output([writer](const cap::ScreenSample& s) { route_screen_sample(writer, s); });
    if (!screen) return base::fail("the capture stream refused the screen output: ", screen.error());
    // audio_to uses writer by reference only while building; each callback it returns captures
    // writer and source by value, so none refers to this frame after it returns.
    auto audio_to = [&writer](AudioSource source) {
        return [writer, source](const platform::media::AudioBuffer& b) { writer.append_audio(source, b); };
    };
    if (computer)
        if (auto added = stream.add_audio_output(cap::OutputType::Audio, audio_to(AudioSource::SystemAudio)); !added)
            return base::fail("the capture stream refused the Audio output: ", added.error());
    if (microphone)
        if (auto added = stream.add_audio_output(cap::OutputType::Microphone, audio_to(AudioSource::Microphone));
            !added)
            return base::fail("the capture stream refused the Microphone output: ", added.error());
    return {};
}

std::string write_failure_message(std::string_view failure) {
    const size_t last = failure.rfind(": ");
    // Text without ": " is kept whole: "disk full" gives "could not write the movie: disk full".
    return "could not write the movie: " + std::string(last == std::string_view::npos ? failure : failure.substr(last + 2));
}

StreamFailureHandler first_failure_only(StreamFailureHandler handler) {
    if (!handler) return handler;
    // The flag sits in a shared_ptr, so copies of the returned function share it. The atomic
    // exchange lets exactly one of concurrent failures from the stream and the writer through.
    return [handler = std::move(handler), told = std::make_shared<std::atomic<bool>>(false)](const std::string& message) {
        if (!told->exchange(true)) handler(message);
    };
}

bool window_gone(std::string_view reason) {
    // The second form needs both parts: "window 42 not found" matches, "display 1 not found" does
    // not.
    return reason.find("no such window on the screen") != std::string_view::npos ||
           (reason.find("window ") != std::string_view::npos && reason.ends_with(" not found"));
}

void report_stream_error(const std::string& error, const StreamFailureHandler& handler) {
    const std::string message = window_gone(error) ? std::string(kWindowClosed) : kStreamStoppedPrefix + error;
    telemetry::report_message("sck_stream_stopped_with_error", telemetry::Level::Error,
                              message + ". Anything captured after this point is missing from the recording.");
    // The lambda runs under the slot's lock; the handler is called only after with returns.
    const bool first = SCK_STREAM_ERROR.with([&](std::optional<std::string>& slot) {
        if (slot) return false;
        slot = message;
        return true;
    });
    // A later error finds the slot already filled, so the handler is not called again.
    if (first && handler) handler(message);
}

}  // namespace video::macos
