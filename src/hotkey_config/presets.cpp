/*
 * Lists the captures a hotkey can be bound to and turns one of them into a JSON object for the
 * settings view.
 */
#include "hotkey_config/presets.h"

namespace hotkey_config {

std::vector<PresetInfo> available_presets() {
    // This order is the order of default_bindings and of the bindings that append_missing_presets
    // adds. Leaf ids such as recording.stop and app.open are known to the program but not listed
    // here.
    return {
        {leaf::kNewMenu, "New Mivo selector", "Mivor", "Open the same capture chooser shown by the New Mivo menu."},
        {leaf::kImageFullScreen, "Full screen", "Image", "Capture the entire primary display."},
        {leaf::kImageWindow, "Window", "Image", "Pick a window from a list, then capture it."},
        {leaf::kImageRegion, "Region", "Image", "Drag to select a screen region, then capture it."},
        {leaf::kVideo, "Full screen", "Video", "Start recording the full screen (no microphone)."},
        {leaf::kVideoWindow, "Window", "Video", "Pick a window, then record just that window."},
        {leaf::kVideoRegion, "Region", "Video", "Drag to select a region, then record it."},
        {leaf::kMeeting, "Record meeting", "Meeting", "Start a meeting recording and choose the meeting source."},
        {leaf::kVideoCamera, "Camera", "Video", "Record from the webcam as a selfie video mivo."},
        {leaf::kAudio, "Voice note", "Audio", "Start an audio-only recording from the default microphone."},
    };
}

// Each JSON key matches one field of PresetInfo.
base::json::Value to_json(const PresetInfo& preset) {
    return base::json::Object{{"leaf_id", preset.leaf_id},
                              {"label", preset.label},
                              {"group", preset.group},
                              {"description", preset.description}};
}

}  // namespace hotkey_config
