// The movie-probe role: how long a movie and its first video track last, as
// far as the file can actually be read. Used by the verification after a
// stop, by the stop's own checks and by orphan recovery.
#pragma once

#include <filesystem>
#include <optional>

#include "base/result.h"

namespace platform::media {

struct MovieDurations {
    // The longest track, in seconds.
    double movie_seconds = 0;
    // The first video track that is not an attached picture; none without one.
    std::optional<double> video_seconds;
    // The file ends inside a sample: the durations above are what can be read.
    bool truncated = false;
};

// Reads the movie's header and sample index. A track lasts as its header
// says, unless some track's index points past the end of the file (a
// fragmented movie cut short inside a fragment): then the header overstates
// what is there, and the packets are read in order, as a remux or a player
// reads them, up to the first one the file cannot deliver; each track ends
// where its packets did. Encoder priming before time zero never counts.
// The error is FFmpeg's or the system's text.
base::Result<MovieDurations> probe_durations(const std::filesystem::path& path);

}  // namespace platform::media
