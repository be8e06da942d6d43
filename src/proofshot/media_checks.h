// The two checks that run ffmpeg on the machine's live inputs without the
// engine: the microphone recorded alone, and one camera frame.
#pragma once

#include <filesystem>

#include "proofshot/check.h"
#include "validation/media_inputs.h"

namespace proofshot {

// A file of this many bytes or fewer holds nothing worth probing.
inline constexpr uint64_t kSmallestMediaFile = 1024;

// "record_audio_only_mic": 1.5 s of the microphone into
// native-audio-only-mic.m4a, passed when the file is larger than 1,024 bytes
// and holds an audio stream. A silent recording passes.
Check audio_only_check(const validation::MediaInputs& inputs, const std::filesystem::path& artifact_dir);

// "camera_frame": one 640x480 frame of the first camera into
// native-camera-frame.png, passed when larger than 1,024 bytes. A camera that
// ffmpeg cannot run or grab from is skipped; a listing without a camera fails.
Check camera_check(const validation::MediaInputs& inputs, const std::filesystem::path& artifact_dir);

}  // namespace proofshot
