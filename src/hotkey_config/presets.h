// Capture leaf ids and the captures a hotkey can be bound to.
#pragma once

#include <string>
#include <vector>

#include "base/json/value.h"

namespace hotkey_config {

// The leaf ids this program knows. Any other text may still travel as a leaf id: it is passed on
// unchanged, compared as exact bytes.
namespace leaf {
inline constexpr const char* kNewMenu = "mivo.new_menu";
inline constexpr const char* kImageFullScreen = "image.capture.full_screen";
inline constexpr const char* kImageWindow = "image.capture.window";
inline constexpr const char* kImageRegion = "image.capture.region";
inline constexpr const char* kVideo = "video.capture";
inline constexpr const char* kVideoWindow = "video.capture.window";
inline constexpr const char* kVideoRegion = "video.capture.region";
inline constexpr const char* kMeeting = "meeting.capture";
inline constexpr const char* kVideoCamera = "video.camera";
inline constexpr const char* kAudio = "audio.capture";
inline constexpr const char* kRecordingStop = "recording.stop";
inline constexpr const char* kAppOpen = "app.open";
inline constexpr const char* kImport = "import";
inline constexpr const char* kImageCamera = "image.camera";
inline constexpr const char* kClipboardCreate = "clipboard.create";
}  // namespace leaf

// One capture a hotkey can be bound to, as the settings view lists it.
struct PresetInfo {
    std::string leaf_id;
    std::string label;
    std::string group;
    std::string description;
    friend bool operator==(const PresetInfo&, const PresetInfo&) = default;
};

// The ten presets, always in the same order (a new list on every call).
std::vector<PresetInfo> available_presets();

// {"leaf_id", "label", "group", "description"} in that order.
base::json::Value to_json(const PresetInfo& preset);

}  // namespace hotkey_config
