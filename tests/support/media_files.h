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

// A movie of `seconds` of a moving test pattern of width x height, with a
// 440 Hz tone at `amplitude` (0 gives digital silence) when `with_audio`.
struct MovieShape {
    unsigned width = 320, height = 240;
    double seconds = 1;
    bool with_audio = false;
    double amplitude = 0.5;
};
base::Status make_movie(const std::filesystem::path& path, const MovieShape& shape);

// Writes an executable /bin/sh script called `name` into `dir`.
void write_script(const std::filesystem::path& dir, const std::string& name, const std::string& body);

}  // namespace testing_media
