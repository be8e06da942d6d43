/*
 * Locates, loads, repairs and saves the bindings file. load runs config_path, a capped read, a
 * UTF-8 check and parsing, and falls back to default_bindings when any of these fails. A parsed
 * list then goes through repair. Only if repair changed something is the original text backed up
 * once and the repaired list saved. Presets missing from the list are appended in memory after
 * that.
 */
#include "hotkey_config/bindings_file.h"

#include <algorithm>
#include <ostream>
#include <set>
#include <string>

#include "base/log_text.h"
#include "base/dirs.h"
#include "base/files.h"
#include "base/settings_file.h"
#include "base/utf8.h"
#include "hotkey_config/presets.h"

namespace hotkey_config {
namespace fs = std::filesystem;

namespace {

// Of several bindings of one leaf id the last wins; bindings without a leaf id all stay.
bool drop_duplicates(std::vector<HotkeyBinding>& bindings) {
    // Walking from the end keeps the last binding of each id: for [A(x), B, A(y)] the walk keeps
    // A(y) and B and skips A(x), and the reversal then gives [B, A(y)].
    std::set<std::string> later;
    std::vector<HotkeyBinding> kept;
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
        if (!it->leaf_id.empty() && !later.insert(it->leaf_id).second) continue;
        kept.push_back(std::move(*it));
    }
    std::reverse(kept.begin(), kept.end());
    // Dropping is the only change made here, so comparing sizes is enough.
    const bool changed = kept.size() != bindings.size();
    bindings = std::move(kept);
    return changed;
}

// The menu's chord moved from Super+Shift+K to Super+Alt+K; only that exact old chord moves.
bool move_old_menu_chord(std::vector<HotkeyBinding>& bindings) {
    bool changed = false;
    for (auto& binding : bindings) {
        const auto& mods = binding.mods;
        // The order of the two names does not matter: ["Shift", "Super"] moves, while ["Super",
        // "Shift", "Alt"] and a doubled "Super" do not.
        const bool old_chord = mods.size() == 2 && std::ranges::count(mods, "Super") == 1 &&
                               std::ranges::count(mods, "Shift") == 1;
        if (binding.leaf_id != leaf::kNewMenu || binding.code != "KeyK" || !old_chord) continue;
        binding.mods = {"Super", "Alt"};
        changed = true;
    }
    return changed;
}

bool entry_exists(const fs::path& path) {
    std::error_code error;
    // symlink_status makes a dangling link count as present; an error reading the status counts as
    // absent.
    return fs::exists(fs::symlink_status(path, error));
}

// Keeps the file as it was before its first repair; an existing backup is never replaced.
void back_up_once(const fs::path& file, const std::string& bytes, std::ostream& log) {
    const fs::path backup = file.parent_path() / kBackupFileName;
    if (entry_exists(backup)) return;
    // A failed backup is only logged; the repaired list is still saved.
    if (auto written = base::write_file_atomic(backup, bytes); !written)
        base::log_line_to(log, "[hotkey] failed to create migration backup: ", written.error());
}

}  // namespace

base::Result<fs::path> config_path(const base::Result<fs::path>& config_dir) {
    if (!config_dir) return base::fail("app_config_dir: ", config_dir.error());
    if (auto made = base::make_dirs(*config_dir); !made) return base::fail("create config dir: ", made.error());
    return *config_dir / kBindingsFileName;
}

bool migrate_legacy_presets(std::vector<HotkeyBinding>& bindings) {
    bool changed = false;
    for (auto& binding : bindings) {
        // Only a binding without a leaf id takes the legacy meaning; an unknown preset name leaves
        // the leaf id empty. Clearing a preset on its own is not reported as a change.
        if (binding.leaf_id.empty() && binding.preset) {
            if (auto leaf_id = legacy_leaf_id(*binding.preset)) {
                binding.leaf_id = std::move(*leaf_id);
                changed = true;
            }
        }
        binding.preset.reset();
    }
    return changed;
}

bool repair(std::vector<HotkeyBinding>& bindings) {
    // Each step runs, whatever the others found.
    const bool renamed = migrate_legacy_presets(bindings);
    // Runs after migration so that two legacy names for one leaf id collapse: "tray:rec:window"
    // followed by "tray:rec:region" both become "video.capture", and only the second stays.
    const bool deduplicated = drop_duplicates(bindings);
    const bool moved = move_old_menu_chord(bindings);
    return renamed || deduplicated || moved;
}

void append_missing_presets(std::vector<HotkeyBinding>& bindings) {
    for (auto& preset : available_presets()) {
        const bool carried =
            std::ranges::any_of(bindings, [&](const HotkeyBinding& b) { return b.leaf_id == preset.leaf_id; });
        // Presets are matched by exact leaf id; bindings whose ids are not in the preset list are
        // kept as they are.
        if (!carried) bindings.push_back(disabled_binding(std::move(preset.leaf_id)));
    }
}

std::vector<HotkeyBinding> load(const base::Result<fs::path>& config_dir, std::ostream& log) {
    const auto file = config_path(config_dir);
    if (!file) {
        base::log_line_to(log, "[hotkey] config_path failed: ", file.error());
        return default_bindings();
    }
    const auto bytes = base::read_settings_file(*file, kBindingsFileCap);
    // An unreadable file, or text that is not UTF-8, falls back to the defaults without a log
    // line.
    if (!bytes || !base::utf8::is_valid(*bytes)) return default_bindings();
    auto bindings = read_bindings(*bytes);
    if (!bindings) {
        base::log_line_to(log, "[hotkey] parse ", file->string(), " failed: ", bindings.error(), " — using defaults");
        return default_bindings();
    }
    if (repair(*bindings)) {
        // The backup holds the bytes as they were read, before repair.
        back_up_once(*file, *bytes, log);
        if (auto saved = save(*file, *bindings); !saved)
            base::log_line_to(log, "[hotkey] failed to persist migrated hotkeys.json: ", saved.error());
    }
    // Appended after the save, so these additions stay out of the file until the next save.
    append_missing_presets(*bindings);
    return std::move(*bindings);
}

base::Status save(const fs::path& file, const std::vector<HotkeyBinding>& bindings) {
    return base::write_settings_file(file, bindings_file_text(bindings));
}

}  // namespace hotkey_config
