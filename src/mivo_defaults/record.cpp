/*
 * Reads and writes the recording defaults record as JSON. parse_defaults parses the text, and
 * read_defaults matches the top-level object or array against four section keys. Each section
 * reader then matches its own fields the same way, and read_into leaves a field's default in place
 * when it is absent. Any error stops reading and is passed up unchanged. to_json writes every
 * field back in object form, and file_text pretty-prints that.
 */
#include "mivo_defaults/record.h"

#include <utility>

#include "base/json/parse.h"
#include "base/json/read.h"
#include "base/json/write.h"

namespace mivo_defaults {
namespace json = base::json;

namespace {

// A section or the record as an object or as a (possibly short) array of its fields.
base::Result<std::vector<const json::Value*>> fields_of(const json::Value& value, std::string_view record,
                                                         std::span<const json::FieldKey> keys) {
    // Allowing trailing optional entries lets a positional array be shorter than the key list; the
    // readers below treat a null field pointer as absent.
    return json::match_record(value, record, keys, /*trailing_optional=*/true);
}

// Reads into `out` when the value is present; an absent value leaves the default in place.
template <class T, class Reader>
base::Status read_into(const json::Value* value, Reader reader, T& out) {
    // An absent field keeps whatever the caller set before, including the preset video source.
    if (value == nullptr) return {};
    auto read = reader(*value);
    if (!read) return std::unexpected(read.error());
    // The target changes only after a successful read.
    out = std::move(*read);
    return {};
}

base::Result<std::optional<std::string>> optional_string(const json::Value& value) {
    return json::read_optional(&value, json::read_string);
}

base::Result<std::optional<bool>> optional_bool(const json::Value& value) {
    return json::read_optional(&value, json::read_bool);
}

base::Result<VideoCaptureDefaults> read_video(const json::Value& value) {
    static constexpr json::FieldKey keys[] = {{"source"}, {"camera_device_id"}, {"mic_device_id"}};
    auto f = fields_of(value, "struct VideoCaptureDefaults", keys);
    if (!f) return std::unexpected(f.error());
    VideoCaptureDefaults out;
    // Preset so a video section without "source" gets kSourceWhenUnset, while a missing section
    // keeps the empty text. E.g. {"video.capture": {}} gives "full_screen", but {} gives "".
    out.source = kSourceWhenUnset;
    if (auto r = read_into((*f)[0], json::read_string, out.source); !r) return std::unexpected(r.error());
    if (auto r = read_into((*f)[1], optional_string, out.camera_device_id); !r) return std::unexpected(r.error());
    if (auto r = read_into((*f)[2], optional_string, out.mic_device_id); !r) return std::unexpected(r.error());
    return out;
}

base::Result<AudioCaptureDefaults> read_audio(const json::Value& value) {
    static constexpr json::FieldKey keys[] = {{"mic_device_id"}, {"include_system_audio"}, {"mic_on_start"}};
    auto f = fields_of(value, "struct AudioCaptureDefaults", keys);
    if (!f) return std::unexpected(f.error());
    AudioCaptureDefaults out;
    if (auto r = read_into((*f)[0], optional_string, out.mic_device_id); !r) return std::unexpected(r.error());
    // Read with read_bool rather than optional_bool, so a present value must be a plain bool.
    if (auto r = read_into((*f)[1], json::read_bool, out.include_system_audio); !r) return std::unexpected(r.error());
    if (auto r = read_into((*f)[2], optional_bool, out.mic_on_start); !r) return std::unexpected(r.error());
    return out;
}

base::Result<CameraOverlayDefaults> read_overlay(const json::Value& value) {
    static constexpr json::FieldKey keys[] = {{"shape"}, {"visible_on_start"}, {"device_id"}};
    auto f = fields_of(value, "struct CameraOverlayDefaults", keys);
    if (!f) return std::unexpected(f.error());
    CameraOverlayDefaults out;
    if (auto r = read_into((*f)[0], json::read_string, out.shape); !r) return std::unexpected(r.error());
    if (auto r = read_into((*f)[1], json::read_bool, out.visible_on_start); !r) return std::unexpected(r.error());
    if (auto r = read_into((*f)[2], optional_string, out.device_id); !r) return std::unexpected(r.error());
    return out;
}

base::Result<MainWindowDefaults> read_main_window(const json::Value& value) {
    static constexpr json::FieldKey keys[] = {{"visible_on_start"}};
    auto f = fields_of(value, "struct MainWindowDefaults", keys);
    if (!f) return std::unexpected(f.error());
    MainWindowDefaults out;
    if (auto r = read_into((*f)[0], json::read_bool, out.visible_on_start); !r) return std::unexpected(r.error());
    return out;
}

}  // namespace

base::Result<MivoDefaults> read_defaults(const json::Value& value) {
    // The key order gives the array positions: [video, audio] fills video and audio and leaves
    // overlay and main window at their defaults.
    static constexpr json::FieldKey keys[] = {{"video.capture"}, {"audio.capture"}, {"camera.overlay"}, {"main.window"}};
    auto f = fields_of(value, "struct MivoDefaults", keys);
    if (!f) return std::unexpected(f.error());
    MivoDefaults out;
    if (auto r = read_into((*f)[0], read_video, out.video); !r) return std::unexpected(r.error());
    if (auto r = read_into((*f)[1], read_audio, out.audio); !r) return std::unexpected(r.error());
    if (auto r = read_into((*f)[2], read_overlay, out.overlay); !r) return std::unexpected(r.error());
    if (auto r = read_into((*f)[3], read_main_window, out.main_window); !r) return std::unexpected(r.error());
    return out;
}

base::Result<MivoDefaults> parse_defaults(std::string_view text) {
    // Parse errors are returned unchanged before any record matching.
    auto parsed = json::parse(text);
    if (!parsed) return std::unexpected(parsed.error());
    return read_defaults(*parsed);
}

// Always writes the object form, with keys in the readers' order; optional fields go through
// json::Value so an empty one is written as null.
json::Value to_json(const MivoDefaults& d) {
    return json::Object{
        {"video.capture", json::Object{{"source", d.video.source},
                                       {"camera_device_id", json::Value(d.video.camera_device_id)},
                                       {"mic_device_id", json::Value(d.video.mic_device_id)}}},
        {"audio.capture", json::Object{{"mic_device_id", json::Value(d.audio.mic_device_id)},
                                       {"include_system_audio", d.audio.include_system_audio},
                                       {"mic_on_start", json::Value(d.audio.mic_on_start)}}},
        {"camera.overlay", json::Object{{"shape", d.overlay.shape},
                                        {"visible_on_start", d.overlay.visible_on_start},
                                        {"device_id", json::Value(d.overlay.device_id)}}},
        {"main.window", json::Object{{"visible_on_start", d.main_window.visible_on_start}}},
    };
}

std::string file_text(const MivoDefaults& defaults) { return json::to_pretty(to_json(defaults)); }

}  // namespace mivo_defaults
