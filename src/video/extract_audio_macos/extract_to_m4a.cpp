/*
 * Exports a movie's audio to .m4a as one export job with the AppleM4A preset. Makeup gain is
 * optional, and an optional time range is clamped and snapped by on_export_grid before run_export
 * waits on the job without a limit.
 */
#include "video/extract_audio_macos/extract_to_m4a.h"

#include <cmath>

#include "video/audio_repair_macos/makeup_gain.h"

namespace video::extract_audio_macos {
namespace {

double at_least_zero(double seconds) {
    return std::isnan(seconds) || seconds < 0 ? 0.0 : seconds;
}

}  // namespace

base::Status extract_to_m4a_range_with_gain(const std::filesystem::path& source,
                                            const std::filesystem::path& destination,
                                            std::optional<TimeRange> range, bool apply_gain, float gain,
                                            const ExportEnv& env) {
    ExportJob job{.request = {.source = source, .destination = destination,
                              .preset = platform::media::ExportPreset::AppleM4A},
                  .error_prefix = "audio export ",
                  .wait = ExportWait::Unlimited};
    if (apply_gain) audio_repair_macos::set_makeup_gain(job.request, gain);
    // Clamping comes before on_export_grid, so the grid never sees a negative or NaN start or
    // duration.
    if (range) job.request.range = on_export_grid({at_least_zero(range->start), at_least_zero(range->duration)});
    return run_export(std::move(job), env);
}

}  // namespace video::extract_audio_macos
