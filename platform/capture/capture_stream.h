// The capture-stream role: a running capture of a display, a rectangle of a display or one
// window, with the computer's audio and a microphone, delivering samples to outputs. Screen
// samples come at most once per minimum frame interval; a screen that did not change since the
// previous sample arrives as an idle sample without an image (consumers repeat what they have).
// Each output type is delivered on a serial thread of its own, so the three may run at the same
// time. A failure of the running capture (the window closed, the display server or an audio
// source went away) stops the capture and reaches the delegate once.
// Back-end: x11_capture_stream.cpp (screen through the X server, audio through libpulse).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "platform/media/samples.h"

namespace platform::capture {

// What a stream captures.
struct StreamFilter {
    struct Display {
        uint32_t display_id = 0;  // a Display::id of shareable_content.h
    };
    struct Window {
        uint32_t window_id = 0;
    };
    std::variant<Display, Window> content;
};

// A rectangle in a display's pixels, from its top-left corner.
struct SourceRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const SourceRect&, const SourceRect&) = default;
};

struct StreamConfiguration {
    uint32_t width = 1;  // the size of the delivered frames, in pixels
    uint32_t height = 1;
    std::optional<SourceRect> source_rect;  // only for a display: the part of it captured
    bool shows_cursor = true;
    bool captures_audio = false;  // the computer's audio: what the default output plays
    uint32_t sample_rate = 48'000;
    uint32_t channel_count = 2;
    std::chrono::nanoseconds minimum_frame_interval = std::chrono::nanoseconds(1'000'000'000 / 60);
    // Frames that may be held by consumers at one time; a frame that finds them all held is
    // dropped.
    uint32_t queue_depth = 6;
    // Samples of one output type that may wait for its handlers; a sample captured while that
    // many wait is dropped and counted (DroppedSamples).
    size_t delivery_backlog = 1024;
    bool captures_microphone = false;
    std::optional<std::string> microphone_id;  // a StreamMicrophone::id; none: the default input
};

enum class FrameStatus { Complete, Idle, Blank, Suspended, Started, Stopped };

struct ScreenSample {
    std::optional<media::VideoFrame> image;  // only with Complete
    std::optional<FrameStatus> status;
    media::MediaTime pts{};  // monotonic clock
};

enum class OutputType { Screen, Audio, Microphone };

// Samples captured but never delivered because their output type's handlers had fallen
// `delivery_backlog` samples behind, by output type.
struct DroppedSamples {
    uint64_t screen = 0;
    uint64_t audio = 0;
    uint64_t microphone = 0;
    friend bool operator==(const DroppedSamples&, const DroppedSamples&) = default;
};

using ScreenHandler = std::function<void(const ScreenSample& sample)>;
using AudioHandler = std::function<void(const media::AudioBuffer& buffer)>;
using OutputId = uint64_t;

// Told when the running capture stops on its own. Called once, on a thread of the stream's.
class StreamDelegate {
public:
    virtual ~StreamDelegate() = default;
    virtual void stream_did_stop_with_error(const std::string& error) = 0;
};

// Why a stop failed, beside the text the user reads: a stream (or an output) that had already
// stopped or gone by itself is no failure of the stop, and callers tell it by this kind.
enum class StopFailure { Failed, AlreadyStopped };
struct StopError {
    StopFailure kind = StopFailure::Failed;
    std::string message;
};
using StopStatus = std::expected<void, StopError>;

// Thread-safety: every member may be called from any thread, but never from one of the
// stream's own delivery threads (a handler or the delegate).
class CaptureStream {
public:
    virtual ~CaptureStream() = default;

    // Screen samples go to the handler on the screen output thread. Outputs may be added and
    // removed while the stream runs.
    virtual base::Result<OutputId> add_screen_output(ScreenHandler handler) = 0;
    // Audio (OutputType::Audio or Microphone) to the handler on that type's thread; refused
    // when the configuration does not capture that audio.
    virtual base::Result<OutputId> add_audio_output(OutputType type, AudioHandler handler) = 0;
    // Returns once the output's handler no longer runs or will run.
    virtual void remove_output(OutputId id) = 0;

    // Starts capturing; the first screen sample follows within one frame interval. Fails when
    // the target or an audio source cannot be captured; a stream starts at most once.
    virtual base::Status start_capture() = 0;
    // Stops capturing and returns once every sample captured so far has been delivered: the
    // capture ends at the moment of the call, where the last screen sample is stamped, and each
    // audio output gets the sound up to that moment and none after it. After
    // a failure of the running capture it fails with "the stream was already stopped: " and
    // that failure; a second stop with "the stream was already stopped" (both AlreadyStopped).
    virtual StopStatus stop_capture() = 0;

    // The samples dropped so far.
    virtual DroppedSamples dropped_samples() const = 0;
};

// A microphone as the stream names it.
struct StreamMicrophone {
    std::string id;    // what StreamConfiguration::microphone_id takes
    std::string name;  // the device's name as the user sees it
};

// The microphones a stream can capture. Fails with the audio server's text.
base::Result<std::vector<StreamMicrophone>> stream_microphones();

// Makes a stream that has not started. The delegate may be null.
base::Result<std::unique_ptr<CaptureStream>> create_capture_stream(const StreamFilter& filter,
                                                                   const StreamConfiguration& configuration,
                                                                   std::shared_ptr<StreamDelegate> delegate);

}  // namespace platform::capture
