// The start-up smoke check: both native menus can be made, making them leaves the registered
// hotkeys as they were, and the main window shows. Answers the receipt the program writes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/json/value.h"
#include "base/result.h"
#include "hotkey_config/state.h"
#include "tray/menus.h"

namespace tray {

struct SmokeServices {
    std::shared_ptr<hotkey_config::HotkeyState> hotkeys;  // null when not registered
    std::function<base::Status(const Menu&)> make_native_menu;
    std::function<base::Status()> show_main;
    std::string version;
};

// The receipt, keys in alphabetical order, or the first failure's text.
base::Result<base::json::Value> startup_smoke(const SmokeServices& services);

// What the receipt file holds after a failure: {"error": text, "passed": false}.
base::json::Value smoke_failure(const std::string& error);

}  // namespace tray
