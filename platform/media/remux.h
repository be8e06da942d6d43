// The remux role: a movie's first video track copied packet for packet and
// every audio track decoded, mixed by its timeline and encoded into one AAC
// track, written as a plain (non-fragmented) QuickTime movie.
#pragma once

#include <chrono>
#include <filesystem>

#include "base/clock.h"
#include "base/result.h"
#include "platform/media/movie_writer.h"

namespace platform::media {

struct RemuxOptions {
    AudioInput mixed_audio{.name = "mixed audio"};
    // Gives up (deleting the destination) once this many whole seconds have passed.
    std::chrono::seconds limit{1800};
    const base::Clock* clock = &base::system_clock();
};

// The destination is created or replaced and deleted again on failure; the
// source is never touched. Errors: "recording has no readable video track";
// "create asset reader: ", "read recording: ", "normalize append: ",
// "start normalized writer: ", "write normalized recording: " each with the
// cause; "asset reader refused the audio mix output"; "AVAssetWriter refused
// the " + input + " input"; "create AVAssetWriter: " + cause;
// "normalize timed out after 1800s".
base::Status remux_mixing_audio(const std::filesystem::path& source, const std::filesystem::path& destination,
                                const RemuxOptions& options = {});

}  // namespace platform::media
