/*
 * Probes a movie and keeps its length only when that length is usable.
 */
#include "video/segment_macos/readable_duration.h"

#include <cmath>

#include "base/utf8.h"
#include "platform/media/movie_probe.h"

namespace video::segment_macos {

std::optional<double> readable_duration_seconds(const std::filesystem::path& path) {
    if (!base::utf8::is_valid(path.native())) return std::nullopt;
    const auto durations = platform::media::probe_durations(path);
    // A failed probe, NaN, infinity, zero and negative lengths all give none, so callers only test
    // for presence.
    if (!durations || !std::isfinite(durations->movie_seconds) || durations->movie_seconds <= 0) return std::nullopt;
    return durations->movie_seconds;
}

}  // namespace video::segment_macos
