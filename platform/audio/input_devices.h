// The audio inputs of this machine as the recorder offers them: the sources of the audio server
// that are not the monitor of an output, and which one is the default. Also where "computer
// audio" comes from: the monitor of the default output. Back-end: pulse_input_devices.cpp
// (libpulse, served by PipeWire).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform::audio {

struct InputSource {
    uint32_t index = 0;        // the server's id of the source, stable while the server runs
    std::string name;          // "mivor_mic": what a capture connects to
    std::string description;   // "Mivor-Microphone"; may be empty
    friend bool operator==(const InputSource&, const InputSource&) = default;
};

struct InputSources {
    std::vector<InputSource> sources;           // in the server's order, monitors left out
    std::optional<std::string> default_source;  // the default source's name, when there is one
};

// Thread-safe: each call uses its own connection. Fails with "connect to audio server: …" or
// the server's text.
base::Result<InputSources> input_sources();

// The name of the monitor source of the default output ("mivor_speaker.monitor"): what the
// computer plays. Fails with "audio server has no default output" when there is none.
base::Result<std::string> default_output_monitor();

}  // namespace platform::audio
