// The "window-state" add-on: where the program's windows were, how large, and whether maximized,
// full-screen or decorated, kept in a JSON file between runs and put back when a window of that
// label is created again. Visibility is not kept. Back-end: gtk_window_state.cpp; the file's form
// is window_state_file.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/shell/shell.h"

namespace platform::shell {

inline constexpr std::string_view kWindowStateAddOn = "window-state";
inline constexpr const char* kWindowStateFile = ".window-state.json";

struct SavedWindow {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;  // the size it has when neither maximized nor full-screen
    std::uint32_t height = 0;
    bool maximized = false;
    bool fullscreen = false;
    bool decorated = true;
    friend bool operator==(const SavedWindow&, const SavedWindow&) = default;
};
using SavedWindows = std::map<std::string, SavedWindow, std::less<>>;

// {"<label>": {"x", "y", "width", "height", "maximized", "fullscreen", "decorated"}, …}. An entry
// that does not read (a member missing or of the wrong type, a zero size) is dropped; text that is
// no JSON object fails.
base::Result<SavedWindows> parse_window_state(std::string_view text);
std::string window_state_text(const SavedWindows& windows);

struct WindowStateSettings {
    std::filesystem::path file;
    // Labels whose windows are kept; the others are neither saved nor restored.
    std::function<bool(std::string_view label)> tracks;
};

// Reads the file at set-up (a missing or unreadable file is an empty record), restores each tracked
// window as it is created and writes the file shortly after a change and when a window goes. A
// window lying entirely outside every monitor (a parked window) keeps its last on-screen position.
AddOn window_state_add_on(WindowStateSettings settings);

}  // namespace platform::shell
