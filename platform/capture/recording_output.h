// The recording-output role: attached to a running capture stream, an output receives a copy of
// every screen frame and audio buffer the stream captures and writes them into one plain
// (non-fragmented, unless asked) QuickTime movie, H.264 video and one AAC track per captured
// audio type.
// Removing it ends its recording; the movie is finished on a worker of its own, so the file
// settles shortly after the removal returns.
// Implementation: stream_recording_output.cpp (built on the capture-stream and movie-writer
// roles).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/capture/capture_stream.h"

namespace platform::capture {

struct RecordingOutputConfiguration {
    std::filesystem::path path;  // the movie; written from the first picture the output receives
    // Without it the movie holds the captured audio alone, from the first buffer on.
    bool with_video = true;
    // Written in fragments of at most 2 s, so that a recording cut short by a crash keeps all
    // but its last seconds; a plain movie is only readable once its output is removed.
    bool fragmented = false;
    // Told the movie's failure (it could not be created, or writing it failed: a full disk, a
    // file-size limit) once, with its text, on a delivery thread of the stream or on the
    // writer's thread; nothing more is written after it. It must not call into the output.
    // Without it, `remove` answers the failure.
    std::function<void(const std::string& failure)> on_failure;
    // The movie begins at the moment the output is attached (`start_time`), with the stream's
    // last picture until a new one comes, and holds every sample captured from then on, sound
    // included: a segment that follows another on the same stream meets it without a gap.
    bool from_attach = false;
};

// Thread-safety: driven by one caller at a time; never from one of the stream's delivery threads.
class RecordingOutput {
public:
    virtual ~RecordingOutput() = default;
    // Detaches the output from its stream and hands the movie to the worker that finishes it.
    // Called at most once; a removed output receives nothing more. Answers the movie's failure
    // so far unless `on_failure` was told it.
    virtual base::Status remove() = 0;
    // Ends the movie at `end` on the stream's clock: what was captured before it and is still on
    // its way is written, nothing from it on (sound is cut at that sample), and the last picture
    // lasts until it. Waits a moment for the samples on their way, then removes as above.
    virtual base::Status remove_at(media::MediaTime end) {
        (void)end;
        return remove();
    }
    // Where a movie made `from_attach` begins on the stream's clock; none otherwise.
    virtual std::optional<media::MediaTime> start_time() const { return std::nullopt; }
};

// Attaches an output to `stream`. Fails with the stream's or the writer's text.
base::Result<std::unique_ptr<RecordingOutput>> add_recording_output(CaptureStream& stream,
                                                                     const RecordingOutputConfiguration& configuration);

}  // namespace platform::capture
