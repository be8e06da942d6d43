// The breadcrumb of the running screen recording, D/recording-state.json: it
// names the movie so that a recording whose process died can be found again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/json/value.h"
#include "base/result.h"

namespace video::macos {

inline constexpr const char* kBackendScreenCaptureKit = "screencapturekit";
inline constexpr const char* kBackendScreencapture = "screencapture";
inline constexpr const char* kRecordingStateFile = "recording-state.json";

struct PersistedState {
    std::optional<std::string> backend;  // none reads like "screencapture"
    std::string path;                    // the movie, as valid UTF-8 text
    std::optional<uint32_t> pid;         // the capture child; none for the stream back-end
    base::json::u128 started_at_ms = 0;  // Unix ms, as in the movie's file name
    bool with_audio = false;
    std::optional<std::string> share_id;
    friend bool operator==(const PersistedState&, const PersistedState&) = default;
};

// Compact JSON, keys in declaration order, no final line break.
std::string encode_persisted_state(const PersistedState& state);
base::Result<PersistedState> decode_persisted_state(std::string_view bytes);
base::Result<PersistedState> read_persisted_state(const base::json::Value& value);

std::filesystem::path recording_state_path(const std::filesystem::path& data_dir);
// Writes the breadcrumb so that a crash never leaves a truncated file behind.
base::Status write_recording_state(const std::filesystem::path& data_dir, const PersistedState& state);
// Reads and decodes the breadcrumb; the error is the system's or the reader's text.
base::Result<PersistedState> read_recording_state(const std::filesystem::path& data_dir);

}  // namespace video::macos
