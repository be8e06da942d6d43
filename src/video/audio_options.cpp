/*
 * Reads a recording's audio choices from a JSON object; the optional form runs the same reader
 * only when a value is present.
 */
#include "video/audio_options.h"

#include "base/json/read.h"

namespace video {
namespace json = base::json;

base::Result<RecordingAudioOptions> read_audio_options(const json::Value& value) {
    static constexpr json::FieldKey keys[] = {
        {"microphone"}, {"computer"}, {"mic_device_id", "micDeviceId"}, {"segment_only", "segmentOnly"}};
    // match_fields fills f in the order of keys, accepting each name or its alias, so f[0] to f[3]
    // follow that array; reordering keys means reordering the reads below.
    auto fields = json::match_fields(value, "struct RecordingAudioOptions", keys);
    if (!fields) return std::unexpected(fields.error());
    const auto& f = *fields;
    RecordingAudioOptions out;
    // Missing booleans read as false. The first field that fails ends the read with its error, so
    // out is filled only after all four fields have read.
    auto microphone = json::read_or(f[0], json::read_bool, false);
    if (!microphone) return std::unexpected(microphone.error());
    auto computer = json::read_or(f[1], json::read_bool, false);
    if (!computer) return std::unexpected(computer.error());
    auto device = json::read_optional(f[2], json::read_string);
    if (!device) return std::unexpected(device.error());
    auto segments = json::read_or(f[3], json::read_bool, false);
    if (!segments) return std::unexpected(segments.error());
    out.microphone = *microphone;
    out.computer = *computer;
    out.mic_device_id = *device;
    out.segment_only = *segments;
    return out;
}

base::Result<std::optional<RecordingAudioOptions>> read_optional_audio_options(
    const json::Value* value) {
    return json::read_optional(value, read_audio_options);
}

}  // namespace video
