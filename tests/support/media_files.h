// Media files made by the ffmpeg command line for tests that judge files the
// way the validators do.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace testing_media {

// Runs `ffmpeg -hide_banner -loglevel error -y ARGS…`; the error names the
// failure and ffmpeg's standard error.
base::Status ffmpeg_make(const std::vector<std::string>& args);

}  // namespace testing_media
