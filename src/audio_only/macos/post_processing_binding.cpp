// Binding of the audio-only stop's post-processing. Audio extraction and the quiet-audio repair
// are not part of this build yet: until they are, the stop fails at the extraction and keeps
// the movie and its breadcrumb for recovery.
// MERGE: bind to video::extract_audio(movie) and video::repair_quiet_extracted_audio(audio).
#include "audio_only/macos/environment.h"

namespace audio_only::macos {

base::Result<std::filesystem::path> default_extract_audio(const std::filesystem::path&) {
    return base::fail("audio extraction is not available in this build");
}

base::Result<std::optional<float>> default_repair_extracted_audio(const std::filesystem::path&) {
    return std::optional<float>{};
}

}  // namespace audio_only::macos
