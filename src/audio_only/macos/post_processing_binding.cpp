// The audio-only stop's post-processing: the audio track extracted next to
// the movie, then boosted when it is quiet.
#include "audio_only/macos/environment.h"
#include "video/post_processing.h"
#include "video/quiet_audio_repair.h"

namespace audio_only::macos {

base::Result<std::filesystem::path> default_extract_audio(const std::filesystem::path& movie) {
    return video::extract_audio(movie);
}

base::Result<std::optional<float>> default_repair_extracted_audio(const std::filesystem::path& audio) {
    return video::repair_quiet_extracted_audio(audio);
}

}  // namespace audio_only::macos
