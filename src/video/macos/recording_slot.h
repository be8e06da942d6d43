// The engine's one screen recording: the slot that holds the running session from the end of a
// successful start until a stop takes it out, and the first error of the running capture stream.
//
// Lock order, for locks held together: RECORDING, then SCK_STREAM_ERROR, then the live writer's
// mutex. The stream's error callback takes only SCK_STREAM_ERROR and the sample handlers only
// the writer's mutex, so none of them ever waits for RECORDING. RECORDING is held for a whole
// start and a whole stop (up to ~30 s for the recorder tool, 120 s for the writer, 1800 s for a
// remux, plus the settle wait). The status queries never wait for it: they read the status each
// holder publishes as it lets go, so a stop counts as recording (and paused, if it was) until
// it ends.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "base/guarded.h"
#include "base/published.h"
#include "base/process.h"
#include "platform/capture/capture_stream.h"
#include "video/fragmented_writer_macos/live_writer.h"
#include "video/macos/rolling_segments.h"

namespace video::macos {

using WallTime = std::chrono::system_clock::time_point;

// A recording made by the recorder tool, a child process that writes the movie itself.
struct ScreencaptureActive {
    base::Child child;  // its standard error is drained (and dropped) for as long as it runs
    bool paused = false;
    std::filesystem::path path;
    std::filesystem::path state_path;
    WallTime started_at;
    std::string said;     // what the watch took of the tool's standard error when it ended
    std::jthread watch;   // tells the front end when the tool ends by itself (tool_watch.h)
};

// A recording made through a capture stream: into the live writer's movie, or as rolling
// segments.
struct ScreenCaptureKitActive {
    std::unique_ptr<platform::capture::CaptureStream> stream;
    std::optional<fragmented_writer_macos::LiveWriter> writer;  // none with rolling segments only
    std::optional<RollingSegments> rolling;
    std::filesystem::path path;
    std::filesystem::path state_path;
    WallTime started_at;
};

using Active = std::variant<ScreencaptureActive, ScreenCaptureKitActive>;

// What the status queries answer, as the slot was last left.
struct RecordingStatus {
    bool recording = false;
    bool paused = false;  // a recorder-tool recording that is paused
};

RecordingStatus status_of(const std::optional<Active>& slot);

extern base::Published<std::optional<Active>, RecordingStatus> RECORDING;
// The first error with which the running stream stopped, for the stop's `video_defect`.
extern base::Guarded<std::optional<std::string>> SCK_STREAM_ERROR;

// True while a recording is stored in RECORDING, and while a start or a stop holds it: waits
// only as long as a status query holds the lock, never behind a start or a stop.
bool recording_may_be_active();

}  // namespace video::macos
