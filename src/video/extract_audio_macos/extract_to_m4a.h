// Exporting a movie's audio as an MPEG-4 audio (.m4a) file.
#pragma once

#include <filesystem>
#include <optional>

#include "base/result.h"
#include "video/asset_export.h"

namespace video::extract_audio_macos {

// Every audio track mixed into one AAC track with the AppleM4A preset, over
// the range when one is given (a start or duration below zero or not a
// number counts as 0). With `apply_gain` the audio is multiplied by `gain`.
// Waits without a limit. Errors: those of run_export with the prefix
// "audio export ".
base::Status extract_to_m4a_range_with_gain(const std::filesystem::path& source,
                                            const std::filesystem::path& destination,
                                            std::optional<TimeRange> range, bool apply_gain, float gain,
                                            const ExportEnv& env = {});

}  // namespace video::extract_audio_macos
