/*
 * Read-only hotkey commands: the state's snapshot rendered as JSON rows, and each available preset
 * converted to JSON in turn into an array.
 */
#include "commands/hotkeys.h"

#include "hotkey_config/presets.h"

namespace commands {

base::json::Value get_hotkeys(hotkey_config::HotkeyState& state) {
    return hotkey_config::rows_to_json(state.snapshot());
}

base::json::Value list_presets() {
    base::json::Array rows;
    for (const auto& preset : hotkey_config::available_presets()) rows.push_back(hotkey_config::to_json(preset));
    return rows;
}

}  // namespace commands
