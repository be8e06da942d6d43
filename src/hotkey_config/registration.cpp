/*
 * Turns bindings into global-shortcut chords, registers them, and records on each HotkeyState row
 * whether its binding is disabled, invalid, registered or in conflict. register_all first releases
 * every registration on a best-effort basis, then handles the rows in order. set_hotkeys migrates
 * and saves a new list, replaces the rows, registers them and refreshes the tray.
 * unavailable_shortcuts returns a registry where every registration fails with the given reason,
 * so each enabled, valid binding ends as a conflict.
 */
#include "hotkey_config/registration.h"

#include <array>

#include "base/log_text.h"
#include "base/utf8.h"
#include "hotkey_config/bindings_file.h"

namespace hotkey_config {

namespace hk = platform::hotkeys;

// 0 marks an unknown name. Names are case-sensitive, so "alt" is unknown.
uint32_t modifier_of(std::string_view name) {
    if (name == "Alt" || name == "Option") return hk::kAlt;
    if (name == "Ctrl" || name == "Control") return hk::kControl;
    if (name == "Shift") return hk::kShift;
    if (name == "Super" || name == "Cmd" || name == "Command" || name == "Meta" || name == "Win") return hk::kSuper;
    return 0;
}

bool is_key_code(std::string_view code) {
    static constexpr std::array<std::string_view, 27> kNamed = {
        "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Space", "Enter", "Tab", "Escape", "Backspace",
        "Delete", "Insert", "Home", "End", "PageUp", "PageDown", "PrintScreen", "Minus", "Equal", "BracketLeft",
        "BracketRight", "Backslash", "Semicolon", "Quote", "Comma", "Period", "Slash", "Backquote"};
    // The letter must be upper case: "KeyA" passes and "Keya" fails.
    if (code.size() == 4 && code.starts_with("Key")) return code[3] >= 'A' && code[3] <= 'Z';
    if (code.size() == 6 && code.starts_with("Digit")) return code[5] >= '0' && code[5] <= '9';
    // "F1" to "F9" pass on length alone. With three characters the two digits must form 10 to 24,
    // so "F12" passes, "F25" gives 25 and fails, and "F05" fails the leading-digit check.
    if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F' && code[1] >= '1' && code[1] <= '9') {
        if (code.size() == 2) return true;
        if (code[2] < '0' || code[2] > '9') return false;
        const int n = (code[1] - '0') * 10 + (code[2] - '0');
        return n >= 10 && n <= 24;
    }
    for (auto name : kNamed)
        if (code == name) return true;
    return false;
}

bool works_bare(std::string_view code) {
    // No named key starts with F, so this accepts only F1 to F24 and PrintScreen.
    return code == "PrintScreen" || (code.size() >= 2 && code[0] == 'F' && is_key_code(code));
}

base::Result<hk::Chord> chord_of(const HotkeyBinding& binding) {
    // The checks run in this order: empty code, each modifier, the key code, then the bare-key
    // rule; the first failure becomes the error.
    if (binding.code.empty()) return base::fail("no key code set");
    hk::Chord chord{0, binding.code};
    for (const auto& name : binding.mods) {
        const uint32_t modifier = modifier_of(name);
        if (modifier == 0) return base::fail("unknown modifier '", base::utf8::clip(name), "'");
        // Modifiers are or-ed together, so Super with Shift gives kSuper | kShift, and a repeated
        // name changes nothing.
        chord.modifiers |= modifier;
    }
    if (!is_key_code(binding.code)) return base::fail("unknown key code '", base::utf8::clip(binding.code), "'");
    if (chord.modifiers == 0 && !works_bare(binding.code))
        return base::fail("only F1 to F24 and Print Screen work without a modifier key (Ctrl, Alt, Shift or Super)");
    return chord;
}

namespace {

class UnavailableShortcuts final : public hk::GlobalShortcuts {
public:
    explicit UnavailableShortcuts(std::string reason) : reason_(std::move(reason)) {}
    base::Status unregister_all() override { return {}; }
    // Every registration fails with the stored reason, while releasing always succeeds.
    base::Status register_chord(const hk::Chord&, hk::Handler) override {
        return base::fail("global shortcuts unavailable: ", reason_);
    }

private:
    std::string reason_;
};

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    // ["Super", "Shift"] gives "Super+Shift"; an empty list gives an empty string.
    for (const auto& n : names) text += (text.empty() ? "" : "+") + n;
    return text;
}

}  // namespace

std::shared_ptr<hk::GlobalShortcuts> unavailable_shortcuts(std::string reason) {
    return std::make_shared<UnavailableShortcuts>(std::move(reason));
}

void register_all(HotkeyState& state, hk::GlobalShortcuts& shortcuts, const FireCapture& fire, std::ostream& log) {
    // A failed release is logged, and registration goes ahead anyway.
    if (auto released = shortcuts.unregister_all(); !released)
        base::log_line_to(log, "[hotkey] unregister_all (best-effort): ", released.error());
    state.with_rows([&](std::vector<HotkeyBindingStatus>& rows) {
        for (auto& row : rows) {
            // Each row's error is cleared, so only this pass's result remains.
            row.error.reset();
            if (!row.binding.enabled) {
                row.status = "disabled";
                continue;
            }
            auto chord = chord_of(row.binding);
            if (!chord) {
                row.status = "invalid";
                row.error = chord.error();
                continue;
            }
            // The handler holds its own copy of the leaf id; a press fires, a release does nothing.
            auto registered = shortcuts.register_chord(
                *chord, [fire, leaf = row.binding.leaf_id](hk::KeyState key) {
                    if (key == hk::KeyState::Pressed) fire(leaf);
                });
            // A refusal from the registry is recorded as a conflict and logged with its chord; an
            // invalid chord is recorded on the row only.
            if (registered) {
                row.status = "ok";
            } else {
                row.status = "conflict";
                row.error = registered.error();
                base::log_line_to(log, "[hotkey] could not register '", row.binding.leaf_id, "' for ", joined(row.binding.mods), " (",
                                  row.binding.code, "): ", registered.error());
            }
        }
    });
}

base::Result<std::vector<HotkeyBindingStatus>> set_hotkeys(HotkeyState& state, hk::GlobalShortcuts& shortcuts,
                                                           const FireCapture& fire, const std::filesystem::path& file,
                                                           std::vector<HotkeyBinding> bindings,
                                                           const std::function<void()>& refresh_tray, std::ostream& log) {
    // Migrated before the save, so the file never holds a binding that has only a legacy preset.
    migrate_legacy_presets(bindings);
    if (auto saved = save(file, bindings); !saved)
        return base::fail("write ", base::utf8::lossy_path(file), ": ", saved.error());
    state.replace(pending_rows(bindings));
    register_all(state, shortcuts, fire, log);
    // refresh_tray may be empty, and then no refresh happens.
    if (refresh_tray) refresh_tray();
    // The returned rows carry each binding's status after this registration.
    return state.snapshot();
}

}  // namespace hotkey_config
