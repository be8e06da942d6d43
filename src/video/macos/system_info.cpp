/*
 * Answers the recorder's system questions fresh on every call, keeping no state between calls. The
 * major version comes from running the version tool as a child process. Microphones come from the
 * audio server's input listing, microphone ids are translated through the capture stream's
 * microphone list, and display numbers come from the monitor listing. The pure helpers
 * (major_version_of, audio_input_devices_from, translate_microphone_id) take data already fetched,
 * and the querying functions fetch it and hand it to them.
 */
#include "video/macos/system_info.h"

#include <algorithm>
#include <chrono>

#include "base/files.h"
#include "base/numeric.h"
#include "base/process.h"
#include "base/utf8.h"
#include "capture/macos/target_listing.h"
#include "video/macos/environment.h"

namespace video::macos {
namespace {

using namespace std::chrono_literals;

// The version tool answers at once; one that hangs must not hang a recording's start.
constexpr auto kVersionToolLimit = 10s;

// Matches on the audio server's numeric index; a source with an empty description counts as
// unnamed, so no name is answered and no stream microphone can be matched by it.
std::optional<std::string> device_name(const platform::audio::InputSources& inputs, uint32_t index) {
    for (const auto& s : inputs.sources)
        if (s.index == index && !s.description.empty()) return s.description;
    return std::nullopt;
}

}  // namespace

base::json::Value to_json(const RecordingAudioInputDevice& device) {
    return base::json::Object{{"id", device.id}, {"label", device.label}, {"is_default", device.is_default}};
}

std::optional<uint32_t> major_version_of(std::string_view product_version) {
    // Converted lossily first, so tool output that is not valid UTF-8 still gives text to trim.
    const std::string text = base::utf8::lossy(product_version);
    const std::string_view trimmed = base::utf8::trim(text);
    // Keeps the text before the first dot, or all of it when there is none: " 15.1.1\n" trims to
    // "15.1.1" and parses "15"; "16" is parsed whole because find answers npos and substr(0, npos)
    // keeps everything.
    return base::parse_u32(trimmed.substr(0, trimmed.find('.')));
}

std::optional<uint32_t> macos_major_version() {
    // The tool path is made absolute before running, and kVersionToolLimit bounds the wait for it.
    auto output = base::run(base::Command{
        .program = base::absolute_path(environment().sw_vers_tool).string(),
        .args = {"-productVersion"},
        .timeout = kVersionToolLimit,
    });
    // Any failure to run and any unsuccessful exit both give none, with no reason kept.
    if (!output || !output->success()) return std::nullopt;
    return major_version_of(output->stdout_bytes);
}

std::vector<RecordingAudioInputDevice> audio_input_devices_from(const platform::audio::InputSources& inputs) {
    std::vector<RecordingAudioInputDevice> devices;
    for (const auto& source : inputs.sources) {
        // The default is matched by source name, not by index; when the server names no default,
        // no device is marked.
        const bool is_default = inputs.default_source && source.name == *inputs.default_source;
        const std::string id = std::to_string(source.index);
        std::string label = source.description;
        // Unnamed devices get a label from their index: index 3 that is not the default becomes
        // "Microphone 3".
        if (label.empty()) label = is_default ? "Default microphone" : "Microphone " + id;
        devices.push_back({.id = id, .label = std::move(label), .is_default = is_default});
    }
    return devices;
}

base::Result<std::vector<RecordingAudioInputDevice>> audio_input_devices() {
    auto inputs = platform::audio::input_sources();
    if (!inputs) return base::fail("list audio input devices: ", inputs.error());
    return audio_input_devices_from(*inputs);
}

bool microphone_device_available(uint32_t device_id) {
    auto inputs = platform::audio::input_sources();
    // A listing that cannot be read counts as the device not being available.
    if (!inputs) return false;
    return std::any_of(inputs->sources.begin(), inputs->sources.end(),
                       [&](const auto& s) { return s.index == device_id; });
}

std::optional<std::string> translate_microphone_id(std::string_view id,
                                                   const std::vector<platform::capture::StreamMicrophone>& stream,
                                                   const platform::audio::InputSources& inputs) {
    // First pass: an id the capture stream already knows is returned unchanged.
    for (const auto& mic : stream)
        if (mic.id == id) return std::string(id);
    // Otherwise the text must be a decimal audio-server index such as "3"; that device's
    // description is looked up, and the first stream microphone with exactly that name gives the
    // stream id.
    const auto number = base::parse_u32(id);
    if (!number) return std::nullopt;
    const auto name = device_name(inputs, *number);
    if (!name) return std::nullopt;
    for (const auto& mic : stream)
        if (mic.name == *name) return mic.id;
    return std::nullopt;
}

std::optional<std::string> screen_capture_kit_microphone_id(std::string_view id) {
    auto stream = platform::capture::stream_microphones();
    auto inputs = platform::audio::input_sources();
    // A failed listing is replaced by an empty one, so either failure ends in none instead of an
    // error.
    return translate_microphone_id(id, stream ? *stream : std::vector<platform::capture::StreamMicrophone>{},
                                   inputs ? *inputs : platform::audio::InputSources{});
}

std::optional<uint32_t> display_ordinal_for_id(uint32_t display_id) {
    auto monitors = capture::macos::list_monitors();
    if (!monitors) return std::nullopt;
    for (size_t i = 0; i < monitors->size(); ++i)
        if ((*monitors)[i].id == display_id) return uint32_t(i + 1);
    return std::nullopt;
}

}  // namespace video::macos
