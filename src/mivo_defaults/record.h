// The user's choices for new recordings, held for the front end, which alone gives the fields
// their meaning: reading (object or positional form) and the written forms.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/value.h"
#include "base/result.h"

namespace mivo_defaults {

// A record's member defaults are those of an absent section; a section given without a key
// takes the key's default (kSourceWhenUnset for "source"), which only the video source
// tells apart.
struct VideoCaptureDefaults {
    std::string source;
    std::optional<std::string> camera_device_id;
    std::optional<std::string> mic_device_id;
    friend bool operator==(const VideoCaptureDefaults&, const VideoCaptureDefaults&) = default;
};
inline constexpr const char* kSourceWhenUnset = "full_screen";

struct AudioCaptureDefaults {
    std::optional<std::string> mic_device_id;
    bool include_system_audio = false;
    std::optional<bool> mic_on_start;
    friend bool operator==(const AudioCaptureDefaults&, const AudioCaptureDefaults&) = default;
};

struct CameraOverlayDefaults {
    std::string shape = "circle";
    bool visible_on_start = false;
    std::optional<std::string> device_id;
    friend bool operator==(const CameraOverlayDefaults&, const CameraOverlayDefaults&) = default;
};

struct MainWindowDefaults {
    bool visible_on_start = true;
    friend bool operator==(const MainWindowDefaults&, const MainWindowDefaults&) = default;
};

// Default-constructed: the record of a missing file (and of "{}"), whose video source is the
// empty text.
struct MivoDefaults {
    VideoCaptureDefaults video;
    AudioCaptureDefaults audio;
    CameraOverlayDefaults overlay;
    MainWindowDefaults main_window;
    friend bool operator==(const MivoDefaults&, const MivoDefaults&) = default;
};

// The record from an object ("video.capture", "audio.capture", "camera.overlay", "main.window";
// other keys skipped) or an array of up to four sections, each section likewise an object or
// an array of up to its field count. Errors: the JSON reader's texts, naming
// "struct MivoDefaults", "struct VideoCaptureDefaults", … as what was expected.
base::Result<MivoDefaults> read_defaults(const base::json::Value& value);
// One JSON value in that form, whitespace around it allowed.
base::Result<MivoDefaults> parse_defaults(std::string_view text);

// Every field, absent ones as null, keys in the record's order.
base::json::Value to_json(const MivoDefaults& defaults);
// The file's text: 2-space pretty JSON, no final line feed.
std::string file_text(const MivoDefaults& defaults);

}  // namespace mivo_defaults
