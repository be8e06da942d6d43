// The bindings as system-wide shortcuts: which names are keys and modifiers, registering every
// enabled binding with its outcome in the rows, and saving a new list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "hotkey_config/state.h"
#include "platform/hotkeys/global_shortcuts.h"

namespace hotkey_config {

// The modifier a name sets ("Alt"/"Option", "Ctrl"/"Control", "Shift", "Super"/"Cmd"/"Command"/
// "Meta"/"Win"); 0 for any other name.
uint32_t modifier_of(std::string_view name);
// One of the 87 key-code names a binding may use.
bool is_key_code(std::string_view code);

// Keys a binding may use without a modifier: those that type no text and move nothing (F1 to F24,
// Print Screen). A global grab takes its key from every other program, which is harmless only
// for these.
bool works_bare(std::string_view code);

// The binding's combination, or why it cannot be one, in this order: "no key code set",
// "unknown modifier 'X'", "unknown key code 'X'", and a key that does not work bare without a
// modifier: "only F1 to F24 and Print Screen work without a modifier key (Ctrl, Alt, Shift or
// Super)".
base::Result<platform::hotkeys::Chord> chord_of(const HotkeyBinding& binding);

// What a pressed shortcut does: fire the capture of that leaf id.
using FireCapture = std::function<void(const std::string& leaf_id)>;

// The program's global shortcuts and what a pressed one fires, kept as managed state so the
// hotkey commands can register the bindings again.
struct ShortcutRegistrar {
    std::shared_ptr<platform::hotkeys::GlobalShortcuts> shortcuts;
    FireCapture fire;
    std::function<void()> refresh_tray;
};

// Stands in for a shortcut back-end that could not start (no X display to grab keys on): it holds
// nothing, and each registration is refused with "global shortcuts unavailable: <reason>", so every
// enabled binding reports why it does not work.
std::shared_ptr<platform::hotkeys::GlobalShortcuts> unavailable_shortcuts(std::string reason);

// Releases every shortcut, then registers each enabled binding, holding the state's lock for the
// pass; every row's status and error describe this pass ("ok", "disabled", "invalid",
// "conflict"). Problems go to `log` as "[hotkey] …" lines.
void register_all(HotkeyState& state, platform::hotkeys::GlobalShortcuts& shortcuts, const FireCapture& fire,
                  std::ostream& log);

// Saves the list to `file` (atomically; a binding with only a legacy preset name is saved under
// its leaf id), makes it the state's rows ("pending"), registers them, lets the tray show them
// and answers the rows. Fails only before anything changed: "write <path>: <why>".
base::Result<std::vector<HotkeyBindingStatus>> set_hotkeys(HotkeyState& state,
                                                           platform::hotkeys::GlobalShortcuts& shortcuts,
                                                           const FireCapture& fire, const std::filesystem::path& file,
                                                           std::vector<HotkeyBinding> bindings,
                                                           const std::function<void()>& refresh_tray, std::ostream& log);

}  // namespace hotkey_config
