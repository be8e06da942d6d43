// The capture-stream side of the screen recorder: a VideoScope and the audio options become a
// configured, not yet started capture stream whose delegate records and relays a failure of the
// running capture, and the stream's samples are routed to the live movie writer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/capture/capture_stream.h"
#include "video/audio_options.h"
#include "video/fragmented_writer_macos/live_writer.h"
#include "video/scope.h"

namespace video::macos {

// Told the message of a stream that stopped with an error, for the first error of a recording
// only. Called on any thread; must be thread-safe. An empty function is no handler.
using StreamFailureHandler = std::function<void(const std::string& message)>;

inline constexpr const char* kPermissionRequired =
    "Screen Recording permission is required. Open System Settings → Privacy & Security → Screen Recording, make "
    "sure Mivor is enabled, and restart Mivor.";
inline constexpr const char* kStreamStoppedPrefix = "ScreenCaptureKit stopped the stream mid-recording: ";

// What can be captured, as the stream sees it: frames in points of the global display space,
// display sizes also in the pixels the capture delivers.
struct ContentDisplay {
    uint32_t id = 0;
    double x = 0, y = 0, width = 0, height = 0;
    uint32_t pixel_width = 0, pixel_height = 0;
};
struct ContentWindow {
    uint32_t id = 0;
    double x = 0, y = 0, width = 0, height = 0;
};
struct ShareableContent {
    std::vector<ContentDisplay> displays;  // in the capture layer's order
    std::vector<ContentWindow> windows;
};

// Where a stream looks and the size of its frames.
struct StreamTarget {
    platform::capture::StreamFilter filter;
    uint32_t width = 1, height = 1;
    std::optional<platform::capture::SourceRect> source_rect;  // regions only
    bool shows_cursor = true;
};

// The display, window or region of the scope within the content. Errors: "No display is
// available for recording", "window 42 not found".
base::Result<StreamTarget> stream_target(const VideoScope& scope, const ShareableContent& content);

// The capture layer's displays, and the window a window scope names. Fails with
// "ScreenCaptureKit shareable content: " and the cause (or the permission sentence).
base::Result<ShareableContent> shareable_content(const VideoScope& scope);

// The recorder's stream settings for a target: its size, source rectangle and cursor, computer
// audio as asked, 48 kHz stereo, at most 60 frames per second, queue depth 6, and the
// microphone with its device when asked ("configure ScreenCaptureKit microphone capture: …").
base::Result<platform::capture::StreamConfiguration> stream_configuration(const StreamTarget& target,
                                                                          const RecordingAudioOptions& options);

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
// the writer. The first refusal ends it: "ScreenCaptureKit refused the screen output: " …
base::Status attach_writer_outputs(platform::capture::CaptureStream& stream,
                                   const fragmented_writer_macos::LiveWriter& writer, bool computer, bool microphone);

// A complete frame is appended; any other screen sample only tells the writer the time.
void route_screen_sample(const fragmented_writer_macos::LiveWriter& writer,
                         const platform::capture::ScreenSample& sample);

// What the stream's delegate does with an error t: reports it, keeps the first of the
// recording in SCK_STREAM_ERROR and, for that first one only, calls the handler with
// "ScreenCaptureKit stopped the stream mid-recording: " t, after releasing the lock.
// Thread-safe; takes only SCK_STREAM_ERROR.
void report_stream_error(const std::string& error, const StreamFailureHandler& handler);

}  // namespace video::macos
