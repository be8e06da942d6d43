// The audio choices of a recording, as the front end sends them.
#pragma once

#include <optional>
#include <string>

#include "base/json/value.h"
#include "base/result.h"

namespace video {

struct RecordingAudioOptions {
    bool microphone = false;
    bool computer = false;  // the computer's own audio output
    // A microphone id in decimal; none or empty means the default input.
    std::optional<std::string> mic_device_id;
    bool segment_only = false;  // rolling segment files instead of one movie
    friend bool operator==(const RecordingAudioOptions&, const RecordingAudioOptions&) = default;
};

// Reads the object form; "micDeviceId" and "segmentOnly" are read as aliases.
base::Result<RecordingAudioOptions> read_audio_options(const base::json::Value& value);
// The optional-argument form: absent or null reads as none.
base::Result<std::optional<RecordingAudioOptions>> read_optional_audio_options(
    const base::json::Value* value);

}  // namespace video
