// The export-session role: a finished movie copied or re-encoded into a new
// file by a preset, on the session's own thread, with progress, cancel and a
// completion callback. Compression, audio extraction, chunks, segments and
// the copy of unreadable orphans all export through this interface.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::media {

enum class ExportPreset {
    // H.264 + AAC in an MPEG-4 file; pictures larger than 1920x1080 are scaled
    // down to fit, keeping their aspect; each audio track stays its own track
    // (AAC without gain or range is copied unchanged).
    H264_1920x1080,
    // AAC in an MPEG-4 audio (.m4a) file: every audio track mixed into one.
    AppleM4A,
    // Every video and audio track copied packet for packet into a QuickTime movie.
    Passthrough,
};

// The preset's short name in error texts: "1920x1080", "AppleM4A", "passthrough".
const char* preset_name(ExportPreset preset);

// Seconds on the source's timeline. Audio is cut to the sample. A copied
// video track starts at the key frame at or before `start` (a copy cannot
// begin between key frames); the output's timeline starts at 0 either way.
struct ExportRange {
    double start = 0;
    double duration = 0;
};

struct ExportRequest {
    std::filesystem::path source;
    std::filesystem::path destination;  // created new
    // When set, the file to write (open for reading and writing, empty), which the caller made at
    // `destination` and holds open until the session ends; written through this descriptor only.
    int destination_fd = -1;
    ExportPreset preset = ExportPreset::Passthrough;
    std::optional<ExportRange> range;
    // Multiplies every audio track of a re-encoding preset (ignored by
    // passthrough); samples beyond full scale are clipped.
    std::optional<float> audio_gain;
    // MPEG-4 outputs get their index at the front of the file, so a player
    // can start before the whole file has arrived.
    bool optimize_for_network = false;
};

// Numbered as the platform's export status.
enum class ExportStatus { Unknown = 0, Waiting = 1, Exporting = 2, Completed = 3, Failed = 4, Cancelled = 5 };

// Thread-safety: one caller drives a session; `progress`, `status`,
// `error_description` and `cancel` may be called from any thread while the
// export runs. The completion runs on the session's thread.
class ExportSession {
public:
    virtual ~ExportSession() = default;  // cancels a running export and joins its thread

    // Starts the export on the session's thread; `done` runs there once the
    // status is final (Completed, Failed or Cancelled). Called once.
    virtual void start(std::function<void()> done) = 0;
    // 0..1: how much of the range (or the whole movie) has been written.
    virtual float progress() const = 0;
    // Stops a running export; its status becomes Cancelled. The partial file stays.
    virtual void cancel() = 0;
    virtual ExportStatus status() const = 0;
    // Why the export failed (the library's or the system's text), none otherwise.
    virtual std::optional<std::string> error_description() const = 0;
};

// An export that writes no sample fails ("no sample of the source could be
// read", the destination removed), except for a range that holds none: that
// leaves an empty destination and completes, so that windowed callers can
// drop the window.
//
// A session for the request, or null when the preset is unavailable for the
// source: the source opens as media but holds no track the preset can write
// (no audio track for AppleM4A, neither video nor audio for the others).
// A source that cannot be opened as media (missing, unreadable, not a movie)
// still gets a session, whose export fails with the reason as its error.
std::unique_ptr<ExportSession> make_export_session(const ExportRequest& request);

}  // namespace platform::media
