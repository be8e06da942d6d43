// The audio-only recording's breadcrumb, D/audio-recording-state.json: the movie being
// written, then the extracted audio while the stop finishes it; after a crash, what recovery made
// of it until the front end keeps or discards that.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/json/value.h"
#include "base/result.h"

namespace audio_only::macos {

inline constexpr const char* kStateFileName = "audio-recording-state.json";

struct PersistedAudioState {
    std::string path;  // valid UTF-8 text
    base::json::u128 started_at_ms = 0;
    friend bool operator==(const PersistedAudioState&, const PersistedAudioState&) = default;
};

// Compact JSON, keys in declaration order.
std::string encode_persisted_audio_state(const PersistedAudioState& state);
base::Result<PersistedAudioState> decode_persisted_audio_state(std::string_view bytes);

std::filesystem::path audio_state_path(const std::filesystem::path& data_dir);

// Writes the breadcrumb over `audio-recording-state.json` in `app_data_dir`. Errors:
// "write audio recovery state: " and why.
base::Status persist_recovery_state(const std::filesystem::path& app_data_dir, const std::string& path,
                                    base::json::u128 started_at_ms);

}  // namespace audio_only::macos
