// Live audio of one source of the audio server, for a running capture: buffers of 32-bit float
// interleaved PCM stamped on the monotonic clock that screen frames use, so that sound and
// picture of a recording line up. Back-end: pulse_audio_capture.cpp (libpulse on a threaded
// main loop, served by PipeWire).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "platform/audio/source_reader.h"
#include "platform/media/samples.h"

namespace platform::audio {

class AudioCapture {
public:
    using BufferHandler = std::function<void(media::AudioBuffer buffer)>;
    using FailureHandler = std::function<void(std::string error)>;

    // Connects to the source named `source` (see input_devices.h; a monitor is a source too)
    // and records at `format`. The handlers run on the capture's own thread, one call at a
    // time; `on_failure` runs at most once, when the source goes away or the server connection
    // is lost ("audio source \"mivor_mic\" stopped: Entity killed"), and no buffer comes after it.
    // A source that does not exist fails the start ("open audio source \"x\": No such entity").
    //
    // The server hands recorded audio over every `hand_over`: each hand-over wakes the capture's
    // thread and whatever the handler wakes, while the buffers' stamps keep sound in step whatever
    // their size. A stop still gets the sound up to itself.
    static base::Result<std::unique_ptr<AudioCapture>> start(const std::string& source, SampleFormat format,
                                                             BufferHandler on_buffer, FailureHandler on_failure,
                                                             std::chrono::milliseconds hand_over = kHandOver);
    static constexpr std::chrono::milliseconds kHandOver{40};

    // Stops and disconnects; see stop().
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Returns once no handler runs or will run. Idempotent. Never call it from a handler.
    void stop();

    struct State;

private:
    explicit AudioCapture(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace platform::audio
