// Re-encoding a movie to an MPEG-4 file with the 1920x1080 preset.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "video/asset_export.h"

namespace video::compress_macos {

// H.264 + AAC in an MPEG-4 file, pictures fitted into 1920x1080. With
// `apply_gain` every audio track is multiplied by `gain` (read only then).
// Progress: 0.0 first, the session's progress every 150 ms, 1.0 last (also
// after a failure). No time limit. Errors: those of run_export with the
// prefix "export ".
base::Status compress_to_mp4_with_gain(const std::filesystem::path& source, const std::filesystem::path& destination,
                                       bool apply_gain, const ProgressCallback& progress, float gain,
                                       const ExportEnv& env = {});

}  // namespace video::compress_macos
