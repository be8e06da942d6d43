// The small system queries of the screen recorder: this platform's capability level (as a
// major product version), the microphones offered to the user and their ids, and the display
// number the recorder tool takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"
#include "base/result.h"
#include "platform/audio/input_devices.h"
#include "platform/capture/capture_stream.h"

namespace video::macos {

// One microphone offered to the user.
struct RecordingAudioInputDevice {
    std::string id;  // the device id in decimal; the front end sends it back as mic_device_id
    std::string label;
    bool is_default = false;
    friend bool operator==(const RecordingAudioInputDevice&, const RecordingAudioInputDevice&) = default;
};

base::json::Value to_json(const RecordingAudioInputDevice& device);

// The major version the version tool prints for "-productVersion" ("15.1.1" → 15); none when
// the tool cannot run, fails, or prints no number before the first dot. Runs the tool on every
// call. Thread-safe.
std::optional<uint32_t> macos_major_version();
// The first version with recording outputs (what writes rolling segments and audio-only
// movies); a system that reports an older one has none.
inline constexpr uint32_t kRecordingOutputFromVersion = 15;
// The number in a product version text, as macos_major_version reads it.
std::optional<uint32_t> major_version_of(std::string_view product_version);

// The microphones, in the audio server's order. Fails with "list audio input devices: "
// and the cause.
base::Result<std::vector<RecordingAudioInputDevice>> audio_input_devices();
// The same over a listing already made.
std::vector<RecordingAudioInputDevice> audio_input_devices_from(const platform::audio::InputSources& inputs);

// True when the id names a microphone; false also when the list cannot be read.
bool microphone_device_available(uint32_t device_id);

// The capture stream's id for a microphone id text: the text itself when the stream knows that
// id, else the stream microphone named like the device with that number; none otherwise (the
// caller then records the default microphone).
std::optional<std::string> screen_capture_kit_microphone_id(std::string_view id);
std::optional<std::string> translate_microphone_id(std::string_view id,
                                                   const std::vector<platform::capture::StreamMicrophone>& stream,
                                                   const platform::audio::InputSources& inputs);

// The 1-based position of the display among the monitors (capture::macos::list_monitors, the
// order the recorder tool counts in); none when it is not listed or the list cannot be read.
std::optional<uint32_t> display_ordinal_for_id(uint32_t display_id);

}  // namespace video::macos
