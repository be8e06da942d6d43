// The PCM-reader role: every audio track of a movie decoded to 32-bit float
// samples, interleaved, at each track's own rate and channel count. Used to
// measure how loud a recording is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform::media {

struct PcmSamples {
    size_t track = 0;  // index among the movie's audio tracks
    uint32_t sample_rate = 0;
    uint32_t channels = 0;
    std::vector<float> samples;  // frames * channels, interleaved
};

// Numbered as the platform's asset-reader status.
enum class ReaderStatus { Unknown = 0, Reading = 1, Completed = 2, Failed = 3, Cancelled = 4 };

// Not thread-safe: one caller at a time.
class PcmReader {
public:
    virtual ~PcmReader() = default;
    virtual size_t audio_tracks() const = 0;
    // Opens the decoders. The error is the decoder's text.
    virtual base::Status start() = 0;
    // The next decoded samples in file order; none once reading has ended,
    // after which status() tells whether it completed.
    virtual std::optional<PcmSamples> next() = 0;
    virtual ReaderStatus status() const = 0;
    // Why reading failed, none otherwise.
    virtual std::optional<std::string> error_description() const = 0;
};

// The error is why the file cannot be read as media.
base::Result<std::unique_ptr<PcmReader>> open_pcm_reader(const std::filesystem::path& movie);

}  // namespace platform::media
