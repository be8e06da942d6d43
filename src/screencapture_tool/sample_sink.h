// Where the recorder tool's capture delivers its samples. The capture starts before the movie
// exists, so that an input that cannot be opened (a microphone on an unreachable audio server)
// fails the tool before it has created a file; until the writer is attached the sink keeps the
// latest complete picture, which becomes the movie's first frame (a still screen sends no
// other). Samples are moved onto the paused-away time line on their way.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "platform/capture/capture_stream.h"
#include "screencapture_tool/pause_timeline.h"
#include "video/fragmented_writer_macos/live_writer.h"

namespace screencapture_tool {

// Thread-safe: the stream's output queues deliver, the main thread attaches.
class SampleSink {
public:
    explicit SampleSink(PauseTimeline& timeline) : timeline_(timeline) {}

    void screen(const platform::capture::ScreenSample& sample);
    void microphone(const platform::media::AudioBuffer& buffer);

    // From here on samples reach `writer`, starting with the picture kept meanwhile.
    void attach(video::fragmented_writer_macos::LiveWriter writer);
    // A complete picture has reached the writer: the movie has a first frame.
    bool has_frame() const { return has_frame_; }

private:
    PauseTimeline& timeline_;
    mutable std::mutex mutex_;
    std::optional<video::fragmented_writer_macos::LiveWriter> writer_;
    std::optional<platform::capture::ScreenSample> pending_;  // the latest picture before attach
    std::atomic<bool> has_frame_ = false;
};

}  // namespace screencapture_tool
