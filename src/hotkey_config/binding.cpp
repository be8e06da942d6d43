/*
 * Converts hotkey bindings between JSON and HotkeyBinding, builds the default list, and maps older
 * preset names to leaf ids. Reading goes from parse to read_binding_list to read_binding for each
 * element, and stops at the first element that fails. Writing turns each binding into an object
 * with to_json and pretty-prints the array. default_bindings and disabled_binding both start from
 * the preset list, so new files and repaired files get the same chords.
 */
#include "hotkey_config/binding.h"

#include <utility>

#include "base/json/parse.h"
#include "base/json/read.h"
#include "base/json/write.h"
#include "hotkey_config/presets.h"

namespace hotkey_config {
namespace json = base::json;

namespace {

// The record name that read errors report as what was expected.
constexpr std::string_view kBindingRecord = "struct HotkeyBinding";

// Any element that is not a string fails the whole list with the string reader's error; an empty
// array gives no modifiers.
base::Result<std::vector<std::string>> read_names(const json::Value& value) {
    const json::Array* array = value.array();
    if (!array) return base::fail(json::invalid_type(value, "a sequence"));
    std::vector<std::string> names;
    names.reserve(array->size());
    for (const json::Value& element : *array) {
        auto name = json::read_string(element);
        if (!name) return std::unexpected(name.error());
        names.push_back(std::move(*name));
    }
    return names;
}

struct LegacyName {
    std::string_view preset;
    std::string_view leaf_id;
};

// Every recording name of older files meant the full-screen recording, window and region
// included.
constexpr LegacyName kLegacyNames[] = {
    {"tray:shot:fullscreen", "image.capture.full_screen"},
    {"tray:shot:window", "image.capture.window"},
    {"tray:shot:region", "image.capture.region"},
    {"tray:rec:fullscreen", "video.capture"},
    {"tray:rec:fullscreen+audio", "video.capture"},
    {"tray:rec:window", "video.capture"},
    {"tray:rec:region", "video.capture"},
    {"tray:rec:stop", "recording.stop"},
    {"open_app", "app.open"},
};

}  // namespace

base::Result<HotkeyBinding> read_binding(const json::Value& value) {
    // This order fixes the indices f[0] to f[4] below and the element order of the array form.
    static constexpr json::FieldKey keys[] = {{"leaf_id"}, {"preset"}, {"mods"}, {"code"}, {"enabled"}};
    auto fields = json::match_record(value, kBindingRecord, keys, /*trailing_optional=*/false);
    if (!fields) return std::unexpected(fields.error());
    const auto& f = *fields;
    // A missing leaf_id reads as the empty string rather than as an error.
    auto leaf_id = json::read_or(f[0], json::read_string, std::string());
    if (!leaf_id) return std::unexpected(leaf_id.error());
    auto preset = json::read_optional(f[1], json::read_string);
    if (!preset) return std::unexpected(preset.error());
    // The names passed to read_required label the field in its error text.
    auto mods = json::read_required(f[2], "mods", read_names);
    if (!mods) return std::unexpected(mods.error());
    auto code = json::read_required(f[3], "code", json::read_string);
    if (!code) return std::unexpected(code.error());
    auto enabled = json::read_required(f[4], "enabled", json::read_bool);
    if (!enabled) return std::unexpected(enabled.error());
    return HotkeyBinding{std::move(*leaf_id), std::move(*preset), std::move(*mods), std::move(*code), *enabled};
}

base::Result<std::vector<HotkeyBinding>> read_bindings(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return std::unexpected(parsed.error());
    return read_binding_list(*parsed);
}

base::Result<std::vector<HotkeyBinding>> read_binding_list(const json::Value& value) {
    const json::Array* array = value.array();
    if (!array) return base::fail(json::invalid_type(value, "a sequence"));
    std::vector<HotkeyBinding> bindings;
    bindings.reserve(array->size());
    for (const json::Value& element : *array) {
        auto binding = read_binding(element);
        if (!binding) return std::unexpected(binding.error());
        bindings.push_back(std::move(*binding));
    }
    return bindings;
}

json::Value to_json(const HotkeyBinding& binding) {
    // Modifiers are written in their stored order, so a read followed by a write keeps them as
    // they were.
    json::Array mods(binding.mods.begin(), binding.mods.end());
    return json::Object{{"leaf_id", binding.leaf_id},
                        {"mods", std::move(mods)},
                        {"code", binding.code},
                        {"enabled", binding.enabled}};
}

std::string bindings_file_text(const std::vector<HotkeyBinding>& bindings) {
    json::Array list;
    list.reserve(bindings.size());
    for (const auto& binding : bindings) list.push_back(to_json(binding));
    return json::to_pretty(json::Value(std::move(list)));
}

HotkeyBinding disabled_binding(std::string leaf_id) {
    HotkeyBinding binding;
    binding.leaf_id = std::move(leaf_id);
    // Only the new-capture menu gets a chord; every other id keeps empty mods and code. All of
    // them stay disabled because enabled defaults to false.
    if (binding.leaf_id == leaf::kNewMenu) {
        binding.mods = {"Super", "Alt"};
        binding.code = "KeyK";
    }
    return binding;
}

std::vector<HotkeyBinding> default_bindings() {
    std::vector<HotkeyBinding> bindings;
    // available_presets returns a fresh vector on each call, so moving leaf ids out of it affects
    // nothing else.
    for (auto& preset : available_presets()) {
        auto binding = disabled_binding(std::move(preset.leaf_id));
        if (binding.leaf_id == leaf::kImageFullScreen) {
            binding.mods = {"Super", "Shift"};
            binding.code = "Digit1";
            binding.enabled = true;
        }
        bindings.push_back(std::move(binding));
    }
    return bindings;
}

std::optional<std::string> legacy_leaf_id(std::string_view preset) {
    // The first exact match wins: "tray:rec:window" gives "video.capture" and "tray:rec:stop"
    // gives "recording.stop", while an unknown name gives none.
    for (const auto& name : kLegacyNames)
        if (name.preset == preset) return std::string(name.leaf_id);
    return std::nullopt;
}

}  // namespace hotkey_config
