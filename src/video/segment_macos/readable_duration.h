// How long a movie file can be played, for the stop and for orphan recovery.
#pragma once

#include <filesystem>
#include <optional>

namespace video::segment_macos {

// The movie's duration in seconds when it can be read and is a finite number
// above zero; none otherwise (unreadable file, path not UTF-8, empty movie).
// A fragmented movie cut short counts only what can be read.
std::optional<double> readable_duration_seconds(const std::filesystem::path& path);

}  // namespace video::segment_macos
