// The frame every export primitive shares: the destination cleared, the
// paths checked, a session made for the preset, started, waited for in one
// of three ways, and its final status turned into the engine's error texts.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/completion.h"
#include "base/fd.h"
#include "base/result.h"
#include "platform/media/export_session.h"

namespace video {

// An export's time range in seconds: start and duration.
struct TimeRange {
    double start = 0;
    double duration = 0;
};

// Receives an export's progress, 0..1 (not clamped: what the session says).
using ProgressCallback = std::function<void(float)>;

using ExportSessionFactory =
    std::function<std::unique_ptr<platform::media::ExportSession>(const platform::media::ExportRequest&)>;

// What exports are made with and waited by; tests pass fake sessions and clocks.
struct ExportEnv {
    // Empty: the program's bound export sessions (video/media_backends.h).
    ExportSessionFactory make_session;
    const base::Clock* clock = &base::system_clock();
    std::chrono::nanoseconds slice = base::kCompletionSlice;
    // The folder the destinations lie in, held open (MediaInput::folder); empty: each
    // destination's folder as its path names it when the export starts.
    std::shared_ptr<const base::Fd> folder;
};

// How an export is waited for.
enum class ExportWait {
    Unlimited,      // until the session completes
    WithProgress,   // in slices, reporting progress after each, 0.0 first and 1.0 last
    CancelAfter600, // in slices; cancelled once 600 s have passed
};

inline constexpr std::chrono::seconds kPassthroughLimit{600};

struct ExportJob {
    platform::media::ExportRequest request;  // the destination is cleared first
    const char* error_prefix = "";           // "export ", "audio export ", "video segment export "
    ExportWait wait = ExportWait::Unlimited;
    ProgressCallback progress;               // for WithProgress
};

// Errors: "src path is not valid UTF-8", "dst path is not valid UTF-8",
// "This recording has no sound to extract." (audio of a source without sound), "This file holds
// neither a picture nor sound to export." (other presets),
// "video export timed out after 600s", "no export-session back-end is bound
// in this program", and for a session that did not
// complete: prefix + "failed (status N): " + its error or
// "unknown error".
base::Status run_export(ExportJob job, const ExportEnv& env = {});

// A range as the platform's time values hold it: both ends on a 1/600 s grid.
platform::media::ExportRange on_export_grid(TimeRange range);

}  // namespace video
