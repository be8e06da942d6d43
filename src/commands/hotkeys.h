// The bodies of the hotkey commands that only read: the bindings with their status, and the
// captures a hotkey can be bound to.
#pragma once

#include "base/json/value.h"
#include "hotkey_config/state.h"

namespace commands {

// get_hotkeys (synchronous): the rows of the managed state as a JSON array; never fails.
base::json::Value get_hotkeys(hotkey_config::HotkeyState& state);

// list_presets (synchronous): the ten presets as a JSON array; never fails.
base::json::Value list_presets();

}  // namespace commands
