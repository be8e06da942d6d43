// The per-user bindings file "hotkeys.json": where it lives, loading it with its repairs and a
// one-time backup, and saving it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <vector>

#include "base/result.h"
#include "hotkey_config/binding.h"

namespace hotkey_config {

inline constexpr const char* kBindingsFileName = "hotkeys.json";
// Beside the bindings file: the file as it was before the first repair, never overwritten.
inline constexpr const char* kBackupFileName = "hotkeys.json.pre-menu-framework-bak";
// The file is user-editable: anything larger is not a bindings file (ten rows take 2 KB).
inline constexpr uint64_t kBindingsFileCap = 1 << 20;

// The bindings file's path in the configuration folder `config_dir` (as located, or why it
// could not be), creating the folder. Errors: "app_config_dir: " + why it could not be located,
// "create config dir: " + the system's text.
base::Result<std::filesystem::path> config_path(const base::Result<std::filesystem::path>& config_dir);

// Gives a binding without a leaf id the leaf id its legacy preset name stands for, and clears
// every preset; true when a leaf id was given. For lists the front end saves, too, so a binding
// sent with only a legacy preset keeps its meaning in the file.
bool migrate_legacy_presets(std::vector<HotkeyBinding>& bindings);
// Brings bindings of older files up to date, in place; true when the list changed: legacy
// preset names become leaf ids (every preset is cleared), the last of several bindings of one
// leaf id wins, and the menu's old default chord Super+Shift+K becomes Super+Alt+K.
bool repair(std::vector<HotkeyBinding>& bindings);
// Appends a disabled binding for each preset no binding carries, in preset order.
void append_missing_presets(std::vector<HotkeyBinding>& bindings);

// The bindings to register at start-up; never fails. No usable file gives the defaults; a
// repaired list is written back after a one-time backup; presets the file lacks are appended
// (not written). Problems go to `log` as "[hotkey] …" lines. Reads at most kBindingsFileCap
// bytes of a regular file (no link, no FIFO).
std::vector<HotkeyBinding> load(const base::Result<std::filesystem::path>& config_dir, std::ostream& log);

// Replaces the file with the bindings in the written form, atomically. The error is the
// system's text.
base::Status save(const std::filesystem::path& file, const std::vector<HotkeyBinding>& bindings);

}  // namespace hotkey_config
