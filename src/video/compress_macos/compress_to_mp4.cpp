/*
 * Builds one export job with the 1920x1080 H.264 preset, adds makeup gain to the request only when
 * asked, and leaves the waiting, progress and error reporting to run_export.
 */
#include "video/compress_macos/compress_to_mp4.h"

#include "video/audio_repair_macos/makeup_gain.h"

namespace video::compress_macos {

base::Status compress_to_mp4_with_gain(const std::filesystem::path& source, const std::filesystem::path& destination,
                                       bool apply_gain, const ProgressCallback& progress, float gain,
                                       const ExportEnv& env) {
    ExportJob job{.request = {.source = source, .destination = destination,
                              .preset = platform::media::ExportPreset::H264_1920x1080},
                  .error_prefix = "export ",
                  .wait = ExportWait::WithProgress,
                  .progress = progress};
    // When apply_gain is false the request gets no gain at all, so `gain` is never read.
    if (apply_gain) audio_repair_macos::set_makeup_gain(job.request, gain);
    return run_export(std::move(job), env);
}

}  // namespace video::compress_macos
