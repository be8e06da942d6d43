// Finishing a movie writer and waiting for its completion, and making the
// writers the engine uses.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "base/clock.h"
#include "base/completion.h"
#include "base/result.h"
#include "platform/media/movie_writer.h"

namespace video::fragmented_writer_macos {

inline constexpr std::chrono::seconds kFinishLimit{120};

// Clocks and sleeps the writer waits with; tests shrink them.
struct WriterEnvironment {
    const base::Clock* clock = &base::system_clock();
    base::Sleeper* sleeper = &base::real_sleeper();
    std::chrono::nanoseconds slice = base::kCompletionSlice;
};

// Starts the writer's finish and waits for it in slices. Completed is
// success; another status fails with "finish writing: " and the writer's
// error. After 120 whole seconds it fails with "AVAssetWriter did not finish
// within 120s" and the writer is abandoned: from then on it never writes to
// its file again, so the caller may measure, move or delete the file.
base::Status finish_and_wait(platform::media::MovieWriter& writer, const WriterEnvironment& env = {});

// Replaces any file at the path (a failure to delete is ignored) with a new
// movie writer. Errors: "recording path is not valid UTF-8" and those of
// platform::media::open_movie_writer.
base::Result<std::unique_ptr<platform::media::MovieWriter>> new_writer(
    const platform::media::MovieWriterOptions& options);

}  // namespace video::fragmented_writer_macos
