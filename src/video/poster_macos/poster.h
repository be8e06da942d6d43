// A poster image for a finished recording, made by the thumbnail helper
// (the stand-in for the system's Quick Look tool, same command line) as a
// child process and scaled to the requested size as PNG.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

namespace video::poster_macos {

// The tool and the waits a poster is made with; tests pass fake tools and clocks.
struct PosterSettings {
    std::filesystem::path tool;  // empty: the `qlmanage` helper beside the program
    std::filesystem::path temp_dir;  // empty: the program's private folder (base/private_dir.h), per poster
    std::chrono::milliseconds timeout{20'000};
    std::chrono::milliseconds poll{100};
    const base::Clock* clock = &base::system_clock();
    base::Sleeper* sleeper = &base::real_sleeper();
};

// Runs `tool -t -s MAX -o DIR /absolute/movie` in a fresh private work folder
// and answers its DIR/<movie name without extension>.png scaled by
// resize_png. None when the tool fails or writes no thumbnail. The work
// folder is removed on every way out. Errors: "maxDim must be at least 1",
// "src path is not valid UTF-8", "mkdir temp: ", "spawn qlmanage: ",
// "qlmanage wait: " with the cause, "qlmanage timed out after 20s" (the
// child is killed), "src has no filename", "read thumb: " + the cause, and
// those of resize_png. With a `source` descriptor the tool reads that (as its standard input),
// never the path, which then only names the movie in errors.
base::Result<std::optional<std::vector<uint8_t>>> generate_poster(const std::filesystem::path& movie, uint32_t max_dim,
                                                                  const PosterSettings& settings = {}, int source = -1);

// The image scaled to fit a square of `max_dim` (Lanczos3) and encoded as
// PNG, or the given bytes untouched when they fit already. Errors:
// "maxDim must be at least 1", "decode thumb: " and "encode thumb: " with the
// codec's text.
base::Result<std::vector<uint8_t>> resize_png(std::span<const uint8_t> bytes, uint32_t max_dim);

}  // namespace video::poster_macos
