// The process's hotkeys with the outcome of registering each.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "base/json/value.h"
#include "hotkey_config/binding.h"

namespace hotkey_config {

// A binding and what became of its registration.
struct HotkeyBindingStatus {
    HotkeyBinding binding;
    // "pending" (not registered yet), "ok", "disabled", "invalid" or "conflict".
    std::string status;
    std::optional<std::string> error;  // why "invalid" or "conflict"
    friend bool operator==(const HotkeyBindingStatus&, const HotkeyBindingStatus&) = default;
};

inline constexpr const char* kStatusPending = "pending";

// One flat object: "leaf_id", "mods", "code", "enabled", "status", "error" (null when none).
base::json::Value to_json(const HotkeyBindingStatus& row);
// The answer of the hotkey commands: the rows as one JSON array.
base::json::Value rows_to_json(const std::vector<HotkeyBindingStatus>& rows);

// Rows for freshly loaded or saved bindings: each "pending", without an error.
std::vector<HotkeyBindingStatus> pending_rows(const std::vector<HotkeyBinding>& bindings);

// One per process, made at start-up from the loaded bindings. Thread-safe: every member takes
// the state's one lock, held only to copy the rows in or out.
class HotkeyState {
public:
    HotkeyState() = default;
    explicit HotkeyState(std::vector<HotkeyBindingStatus> rows) : rows_(std::move(rows)) {}

    std::vector<HotkeyBindingStatus> snapshot() { return rows_.with([](const auto& rows) { return rows; }); }
    void replace(std::vector<HotkeyBindingStatus> rows) {
        rows_.with([&](auto& held) { held = std::move(rows); });
    }
    // Runs `f` on the rows with the lock held throughout (a registration pass).
    template <class F>
    decltype(auto) with_rows(F&& f) {
        return rows_.with(std::forward<F>(f));
    }

private:
    base::Guarded<std::vector<HotkeyBindingStatus>> rows_;
};

}  // namespace hotkey_config
