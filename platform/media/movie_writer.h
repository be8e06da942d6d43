// The movie-writer role: a QuickTime movie with one H.264 video input and any
// number of AAC audio inputs, encoded on the writer's own thread while the
// caller keeps appending. The live writer, the recording output of rolling
// segments and the remux all write movies through this interface.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/media/samples.h"

namespace platform::media {

struct VideoInput {
    std::string name = "video";  // names the input in error texts
    uint32_t width = 0;          // output size, even; frames of another size are fitted inside it
    uint32_t height = 0;
    uint64_t bitrate = 0;        // average bits per second
};

struct AudioInput {
    std::string name;            // "system audio", "microphone", ...
    uint32_t sample_rate = 48000;
    uint32_t channels = 2;
    uint32_t bitrate = 192000;
};

struct MovieWriterOptions {
    std::filesystem::path path;
    VideoInput video;
    // Without it the movie holds audio alone, and `video` is not read.
    bool with_video = true;
    std::vector<AudioInput> audio;
    // Written as movie fragments cut at key frames (at most 2 s apart; every 2 s
    // of media for audio alone), the first already after half a second, each
    // reaching the file as it closes, so a crash keeps every complete fragment.
    // Without it the movie is one plain QuickTime file finished by its trailer.
    bool fragmented = true;
    // Appends wait for nothing: each input has a bounded queue and is not
    // ready while it is full. Without it, readiness is always true and appends
    // block while the queue is full (offline writing).
    bool real_time = true;
    // How much sound of each audio input may wait for the encoder before the
    // input is not ready, however small its buffers.
    MediaTime audio_backlog = std::chrono::seconds(4);
};

// The writer's state, numbered as the status of the platform's asset writer.
enum class WriterStatus { Unknown = 0, Writing = 1, Completed = 2, Failed = 3, Cancelled = 4 };

// Thread-safety: a writer is driven by one caller at a time (the live writer
// holds its own mutex around every call); `finish`'s completion runs on the
// writer's thread.
class MovieWriter {
public:
    virtual ~MovieWriter() = default;

    // Time zero of the movie: samples are placed relative to it.
    virtual void start_session(MediaTime at) = 0;

    // False while the input's queue is full, and for good once the writer has failed (status()
    // is then Failed): callers tell the two apart by the status.
    virtual bool video_ready() const = 0;
    // Queues a frame at `pts` (the frame's own time is not read). Fails with
    // the stored failure once encoding or writing has failed.
    virtual base::Status append_video(const VideoFrame& frame, MediaTime pts) = 0;

    // Nothing new on screen at `at` (a still screen's sample): the last frame lasts on, and is
    // sent again there as a key frame when one is about due, so that key frames (and with them
    // a fragmented movie's fragments) stay at most 2 s apart however long the screen then stays
    // still. A still screen's samples are expected a few times a second. Costs nothing when no
    // key frame is due; skipped while the video input is not ready.
    virtual void note_still(MediaTime at) = 0;

    virtual bool audio_ready(size_t input) const = 0;
    // Queues audio for input `input` (index into MovieWriterOptions::audio).
    virtual base::Status append_audio(size_t input, const AudioBuffer& buffer) = 0;

    // The movie ends at this time: the last frame lasts until it.
    virtual void end_session(MediaTime at) = 0;

    // Encodes what is queued, writes the trailer and closes the file on the
    // writer's thread, then calls `done` there. Called once.
    virtual void finish(std::function<void()> done) = 0;
    // Stops at once and deletes the file.
    virtual void cancel() = 0;
    // Once this returns, nothing more reaches the file: a finish that is still
    // running goes on without writing. For a finish the caller gave up on.
    virtual void abandon() = 0;

    virtual WriterStatus status() const = 0;
    // The failure's text, or "writer status AVAssetWriterStatus(N)" without one.
    virtual std::string error_text() const = 0;
};

// Creates the file and writes its header. Errors: "create AVAssetWriter: " and
// the system's text; "AVAssetWriter refused the " + input name + " input";
// "start AVAssetWriter: " and the cause.
base::Result<std::unique_ptr<MovieWriter>> open_movie_writer(const MovieWriterOptions& options);

// The status in its debug form, "AVAssetWriterStatus(2)".
std::string status_debug(WriterStatus status);

}  // namespace platform::media
