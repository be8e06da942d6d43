// Copying a movie's tracks, or a stretch of them, into a new QuickTime movie.
#pragma once

#include <filesystem>
#include <optional>

#include "base/result.h"
#include "video/asset_export.h"

namespace video::segment_macos {

// Every video and audio track copied without re-encoding, over the range
// when one is given (a start below zero or not a number counts as 0; the
// copy starts at the key frame at or before it). Cancelled after 600 s with
// "video export timed out after 600s". Other errors: those of run_export
// with the prefix "video segment export ".
base::Status export_passthrough(const std::filesystem::path& source, const std::filesystem::path& destination,
                                std::optional<TimeRange> range, const ExportEnv& env = {});

}  // namespace video::segment_macos
