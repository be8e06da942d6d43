// What the capture validation learns from its movie through ffprobe and ffmpeg: a microphone
// stream with signal, the video's scale equal on both axes, and the overlay left out of the
// pixels. Findings about the movie are failed checks; a fault that stops the analysis (a tool
// that fails, a movie without a usable video stream) is the error answered.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "base/json/value.h"
#include "base/result.h"
#include "capture_validation/check.h"
#include "capture_validation/overlay_exclusion.h"
#include "capture_validation/region.h"

namespace capture_validation {

// Appends "recording_audio_stream", then (when it passed) "recording_region_dimensions", then
// (when that passed) the overlay exclusion check.
// The stills of the exclusion check are taken at the moments `still_clock` gives, placed on the
// movie by its length (movie_still_times).
base::Status analyze_recording(const std::filesystem::path& recording, const Region& region,
                               std::vector<Check>& checks, double overlay_w, double overlay_h,
                               const StillClock& still_clock = {});

// The steps after the probe, on a probe document already read: the part a test drives with
// documents of its own. `has_signal` decodes the audio when the movie has an audio stream.
using SignalProbe = base::Result<bool> (*)(const std::filesystem::path&);
using ExclusionStep = std::function<base::Status(const std::filesystem::path&, uint32_t, uint32_t, uint32_t,
                                                 uint32_t, double, double, std::vector<Check>&)>;
base::Status analyze_probe(const base::json::Value& probe, const std::filesystem::path& recording,
                           const Region& region, std::vector<Check>& checks, double overlay_w, double overlay_h,
                           SignalProbe has_signal, ExclusionStep exclusion);

}  // namespace capture_validation
