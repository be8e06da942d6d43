// When a recording's movie appeared on disk. The recorder tool creates its movie once its capture
// runs, which on a busy machine may be seconds after the start returned, so tests that judge a
// movie's length against the time they waited count from here rather than from the start.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "video/macos/persisted_state.h"

namespace testing_recorder {

// The movie was created after `before` (the last look that did not find it) and by `seen`.
struct MovieAppeared {
    std::chrono::steady_clock::time_point before;
    std::chrono::steady_clock::time_point seen;
};

// Looks for `movie` every 10 ms for up to `limit`; none when it does not appear. `since` is a
// moment known to be before its creation (the start was asked after it).
inline std::optional<MovieAppeared> wait_for_movie(const std::filesystem::path& movie,
                                                   std::chrono::steady_clock::time_point since,
                                                   std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (auto before = since; std::chrono::steady_clock::now() < deadline;) {
        if (std::filesystem::exists(movie)) return MovieAppeared{before, std::chrono::steady_clock::now()};
        before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// The same for the movie of the recording running in `data_dir`, named by its breadcrumb.
inline std::optional<MovieAppeared> wait_for_running_movie(const std::filesystem::path& data_dir,
                                                           std::chrono::steady_clock::time_point since,
                                                           std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto state = video::macos::read_recording_state(data_dir);
    if (!state) return std::nullopt;
    return wait_for_movie(state->path, since, limit);
}

// Seconds from `from` to `to`.
inline double seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace testing_recorder
