// Media files made by the ffmpeg command line for tests that judge files the
// way the validators do, and fake media tools for the faults real ones can't show.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace testing_media {

// Runs `ffmpeg -hide_banner -loglevel error -y ARGS…`; the error names the
// failure and ffmpeg's standard error.
base::Status ffmpeg_make(const std::vector<std::string>& args);

// Writes an executable /bin/sh script called `name` into `dir`.
void write_script(const std::filesystem::path& dir, const std::string& name, const std::string& body);

}  // namespace testing_media
