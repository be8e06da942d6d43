/*
 * Builds a passthrough export job for the whole movie or a range of it. run_export then carries it
 * out, cancelling after 600 s.
 */
#include "video/segment_macos/export_passthrough.h"

#include <cmath>

namespace video::segment_macos {

base::Status export_passthrough(const std::filesystem::path& source, const std::filesystem::path& destination,
                                std::optional<TimeRange> range, const ExportEnv& env) {
    ExportJob job{.request = {.source = source, .destination = destination,
                              .preset = platform::media::ExportPreset::Passthrough},
                  .error_prefix = "video segment export ",
                  .wait = ExportWait::CancelAfter600};
    if (range) {
        // A start of -2 or NaN becomes 0 with the duration kept; on_export_grid then adjusts the
        // range.
        const double start = std::isnan(range->start) || range->start < 0 ? 0.0 : range->start;
        job.request.range = on_export_grid({start, range->duration});
    }
    return run_export(std::move(job), env);
}

}  // namespace video::segment_macos
