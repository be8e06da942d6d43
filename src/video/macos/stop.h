// Stopping a screen recording: the capture ends, the movie is finished and settles on disk, a
// movie with two audio tracks is remuxed into one mixed track, the movie is verified, the
// breadcrumb goes, and the answer says what the front end uploads.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "video/macos/recording_slot.h"
#include "video/macos/stop_info.h"

namespace video::macos {

// Ends the running recording (whatever its back-end) and answers its VideoStopInfo. Fails
// with "Not recording" when none runs; the slot is empty after any stop, also a failed one.
// Thread-safe: holds RECORDING for the whole stop.
base::Result<VideoStopInfo> stop();

// How the stop knows that nothing writes the movie any more.
enum class MovieWriting {
    Closed,       // its writer finished it or its process ended: one look at the file is enough
    MaySettle,    // a writer that did not finish cleanly may still add to it: wait for it to settle
};

// The tail both back-ends share: waits for the movie (when one is expected), verifies it,
// measures the recording's wall-clock duration and deletes the breadcrumb. A movie that never
// appears fails it and keeps the breadcrumb.
base::Result<VideoStopInfo> finish_recording(const std::filesystem::path& movie,
                                             const std::filesystem::path& state_path, WallTime started_at,
                                             std::vector<VideoSegmentInfo> segments, bool primary_movie_expected,
                                             const std::optional<std::string>& stop_note,
                                             MovieWriting writing = MovieWriting::MaySettle);

struct FileMetadata {
    uint64_t size = 0;
};
struct StatError {
    bool not_found = false;
    std::string text;  // the system's
};
using StatFile = std::function<std::expected<FileMetadata, StatError>(const std::filesystem::path&)>;

// The real stat.
std::expected<FileMetadata, StatError> stat_file(const std::filesystem::path& path);

// One look at a movie nobody writes any more: its metadata, or the same failures as below.
base::Result<FileMetadata> metadata_of_closed_movie(const std::filesystem::path& path,
                                                    const std::optional<std::string>& stop_note,
                                                    const StatFile& stat = stat_file);

// Waits until the file has had the same non-zero size on four looks 100 ms apart and still has
// it 1.5 s later; after 100 looks a file that exists is taken as it is. Fails with
// "stat output file: " and the system's text, or "The recording stopped before a movie was
// written: output file missing" and " (note)" when a note is given.
base::Result<FileMetadata> metadata_after_recording_flush(const std::filesystem::path& path,
                                                          const std::optional<std::string>& stop_note);
base::Result<FileMetadata> metadata_after_recording_flush(const std::filesystem::path& path,
                                                          const std::optional<std::string>& stop_note,
                                                          const StatFile& stat, base::Sleeper& sleeper);

// Remuxes the movie in place into one mixed audio track; on failure reports it and keeps the
// movie as the writer left it. Never fails.
void normalize_sck_recording(const std::filesystem::path& movie);

}  // namespace video::macos
