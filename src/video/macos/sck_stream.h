// The capture-stream side of the screen recorder: a VideoScope and the audio options become a
// configured, not yet started capture stream whose delegate records and relays a failure of the
// running capture, and the stream's samples are routed to the live movie writer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/capture/capture_stream.h"
#include "video/audio_options.h"
#include "video/fragmented_writer_macos/live_writer.h"
#include "video/macos/stream_target.h"
#include "video/scope.h"

namespace video::macos {

// Told the message of a stream that stopped with an error, for the first error of a recording
// only. Called on any thread; must be thread-safe. An empty function is no handler.
using StreamFailureHandler = std::function<void(const std::string& message)>;

inline constexpr const char* kStreamStoppedPrefix = "the capture stopped: ";
// Why a recording ended whose window went away (the capture's or the recorder tool's failure).
inline constexpr const char* kWindowClosed = "the recorded window was closed";

// Whether a capture's failure text says that its window is gone ("grab window 42: no such window
// on the screen", "window 42 not found").
bool window_gone(std::string_view reason);

// What the handler is told when the movie can no longer be written (a full disk): "could not
// write the movie: " and the system's reason, the last part of the writer's failure text
// ("append screen frame: write movie: No space left on device").
std::string write_failure_message(std::string_view failure);

// The handler, called for the first failure only of those it is given (the stream's and the
// writer's). An empty handler stays empty.
StreamFailureHandler first_failure_only(StreamFailureHandler handler);

struct SckStream {
    std::unique_ptr<platform::capture::CaptureStream> stream;
    uint32_t width = 1, height = 1;  // of the frames, in pixels
};

// Looks the target up in the current shareable content and configures the stream: frame size,
// source rectangle, cursor, computer audio, 48 kHz stereo, at most 60 frames per second, queue
// depth 6, microphone and its device. The stream is made by environment().create_stream.
base::Result<SckStream> build_sck_stream(const VideoScope& scope, const RecordingAudioOptions& options,
                                         StreamFailureHandler handler);

// Adds the screen output, then computer audio and microphone outputs as asked, each routing to
// the writer. The first refusal ends it: "the capture stream refused the screen output: " …
base::Status attach_writer_outputs(platform::capture::CaptureStream& stream,
                                   const fragmented_writer_macos::LiveWriter& writer, bool computer, bool microphone);

// A complete frame is appended; any other screen sample only tells the writer the time.
void route_screen_sample(const fragmented_writer_macos::LiveWriter& writer,
                         const platform::capture::ScreenSample& sample);

// What the stream's delegate does with an error t: reports it, keeps the first of the
// recording in SCK_STREAM_ERROR and, for that first one only, calls the handler with
// "the capture stopped: " t ("the recorded window was closed" for a window that went away),
// after releasing the lock.
// Thread-safe; takes only SCK_STREAM_ERROR.
void report_stream_error(const std::string& error, const StreamFailureHandler& handler);

}  // namespace video::macos
