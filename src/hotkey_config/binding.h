// One hotkey as the bindings file and the front end hold it: reading, writing, the defaults and
// the names older files used.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"
#include "base/result.h"

namespace hotkey_config {

struct HotkeyBinding {
    std::string leaf_id;                // the capture it fires; may be empty
    std::optional<std::string> preset;  // the name older files used; read, never written
    std::vector<std::string> mods;      // modifier names ("Super", "Shift", "Alt", …)
    std::string code;                   // the key's code ("KeyK", "Digit1", "F5"); may be empty
    bool enabled = false;
    friend bool operator==(const HotkeyBinding&, const HotkeyBinding&) = default;
};

// A binding as an object ("leaf_id" may be absent, "preset" absent or null, the others
// required; other keys skipped) or as an array of exactly its five fields in order. Errors:
// the JSON reader's texts, with "struct HotkeyBinding" (and "… with 5 elements") as what was
// expected.
base::Result<HotkeyBinding> read_binding(const base::json::Value& value);
// The bindings file's content: one JSON array of bindings, whitespace around it allowed. One
// bad element fails the whole list.
base::Result<std::vector<HotkeyBinding>> read_bindings(std::string_view text);
// The same list as a value already parsed (the hotkey commands' argument).
base::Result<std::vector<HotkeyBinding>> read_binding_list(const base::json::Value& value);

// {"leaf_id", "mods", "code", "enabled"} in that order; the legacy preset is never written.
base::json::Value to_json(const HotkeyBinding& binding);
// The file's text: the list pretty-printed with 2-space indentation, no final line feed.
std::string bindings_file_text(const std::vector<HotkeyBinding>& bindings);

// The list used when no usable file exists: one binding per preset in preset order, only the
// full-screen image capture enabled (Super+Shift+Digit1), the new-capture menu on Super+Alt+KeyK.
std::vector<HotkeyBinding> default_bindings();
// The disabled binding added for a preset the list lacks: Super+Alt+KeyK for the new-capture
// menu, no chord for the others.
HotkeyBinding disabled_binding(std::string leaf_id);

// The leaf id an older file's preset name stands for; none for a name it never used.
std::optional<std::string> legacy_leaf_id(std::string_view preset);

}  // namespace hotkey_config
