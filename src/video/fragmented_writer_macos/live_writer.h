// The live movie writer of a screen recording: screen frames and the audio of
// up to two sources go into a fragmented QuickTime movie while the recording
// runs. It repeats the last frame while the screen is still, counts every
// sample it drops, and after the first failed write reports once and writes
// nothing more.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/media/movie_writer.h"
#include "platform/media/samples.h"
#include "video/fragmented_writer_macos/finish_wait.h"
#include "video/fragmented_writer_macos/writer_stats.h"

namespace video::fragmented_writer_macos {

using platform::media::AudioBuffer;
using platform::media::MediaTime;
using platform::media::VideoFrame;

inline constexpr const char* kSystemAudioInput = "system audio";
inline constexpr const char* kMicrophoneInput = "microphone";

// The movie a live writer makes for a capture of width x height pixels: a
// real-time fragmented movie with the "video" input, then "system audio" and
// "microphone" when asked for.
platform::media::MovieWriterOptions live_movie_options(const std::filesystem::path& path, uint32_t width,
                                                       uint32_t height, bool system_audio, bool microphone);

// Told the failure that ended the writing while the recording ran (never one of the finish),
// once, on the thread that found it, with no lock of the writer held.
using FailureObserver = std::function<void(const std::string& failure)>;

// The writer's state; every operation runs with the LiveWriter's mutex held.
struct Core {
    std::optional<std::string> error;  // the first write failure; appends are ignored while set
    std::unique_ptr<platform::media::MovieWriter> writer;
    // Index of each source's input in the movie writer, when it has one.
    std::array<std::optional<size_t>, 2> audio_input;
    std::optional<VideoFrame> last_frame;  // the last frame appended, never a repeat
    WriterStats stats;
    std::optional<MediaTime> session_start;
    std::optional<MediaTime> last_video_pts;  // of the last frame or repeat appended
    std::optional<MediaTime> end_time;         // the latest end of anything appended
    bool finished = false;
    WriterEnvironment env;
    FailureObserver on_failure;
    std::optional<std::string> untold_failure;  // for on_failure, once the mutex is let go

    void append_video_frame(const VideoFrame& frame);
    void note_idle_video(MediaTime at);
    void append_audio(AudioSource source, const AudioBuffer& buffer);
    // Repeats the last frame at `at` once the picture is a second old (or at
    // once when forced), so the video track keeps up with sound and idle time.
    void keepalive(MediaTime at, bool forced);
    void extend_end(MediaTime at);
    // Stores the first failure and reports it; `context` names the step.
    void fail(std::string_view context);
    // When the movie writer has failed since the last call: the failure step
    // with `context`, and true.
    bool failed_behind(std::string_view context);
    base::Result<WriterStats> finish();
};

// A shared reference to one writer: the recording session and the capture's
// sample handlers each hold a copy; the writer goes with the last one.
// Thread-safe: every call takes the writer's mutex for its whole run (the
// last lock in the engine's order, after the recording and stream-error slots).
class LiveWriter {
public:
    // Errors: "recording path is not valid UTF-8" and the movie writer's
    // "create AVAssetWriter: …", "AVAssetWriter refused the … input",
    // "start AVAssetWriter: …".
    static base::Result<LiveWriter> create(const std::filesystem::path& path, uint32_t width, uint32_t height,
                                           bool system_audio, bool microphone, WriterEnvironment env = {});
    // The same over a movie writer made elsewhere, whose audio inputs are the
    // system audio (when asked for) followed by the microphone (when asked for).
    static LiveWriter with_writer(std::unique_ptr<platform::media::MovieWriter> writer, bool system_audio,
                                  bool microphone, WriterEnvironment env = {});

    // A screen sample carrying a complete frame.
    void append_video_frame(const VideoFrame& frame) const;
    // Waits up to `limit` for the first frame to start the movie; true once it has. False
    // also when the writer failed or finished first.
    bool wait_for_first_frame(std::chrono::nanoseconds limit) const;
    // The time of a screen sample that carries no new image.
    void note_idle_video(MediaTime at) const;
    void append_audio(AudioSource source, const AudioBuffer& buffer) const;
    // 0, 1 or 2.
    uint32_t audio_track_count() const;
    // Samples the capture could not hand over because its consumers had fallen behind: dropped
    // like those the encoder was not ready for, and counted with them. Audio of a source without
    // an input is not counted.
    void count_undelivered(uint64_t video, uint64_t system_audio, uint64_t microphone) const;
    // Sets who is told of a failure to write while the recording runs (a full disk): the
    // recording has lost its end and should stop. A failure found before this call is told now.
    void on_failure(FailureObserver observer) const;
    // Ends the movie; the stop calls it once. Holds the mutex up to 2 s for
    // the video input and up to 120 s for the writer to finish.
    base::Result<WriterStats> finish() const;

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable first_frame;  // the session started, or the writer failed
        Core core;
    };
    explicit LiveWriter(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    // Runs `step` on the core under the mutex, then tells a failure it found.
    template <class Step>
    void locked(Step&& step) const;
    std::shared_ptr<Shared> shared_;
};


}  // namespace video::fragmented_writer_macos
