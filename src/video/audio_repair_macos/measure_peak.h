// How loud a recording's audio gets: the largest absolute sample of its
// audio tracks, decoded to float (full scale 1.0).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "base/result.h"
#include "platform/media/pcm_reader.h"

namespace video::audio_repair_macos {

using PcmReaderFactory =
    std::function<base::Result<std::unique_ptr<platform::media::PcmReader>>(const std::filesystem::path&)>;

// The peak over every audio track (a loud second track must not be boosted
// into clipping because the first one is quiet); none without audio tracks.
// Not-a-number samples are ignored. Errors: "audio path is not valid UTF-8",
// "create asset reader: ", "start PCM read: " and "PCM read did not
// complete: " with the cause ("status AVAssetReaderStatus(N)" without one).
// An empty `open_reader` takes the program's bound PCM readers (video/media_backends.h).
base::Result<std::optional<float>> measure_peak(const std::filesystem::path& path,
                                                const PcmReaderFactory& open_reader = {});

}  // namespace video::audio_repair_macos
