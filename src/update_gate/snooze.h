// The user's "Remind Me Later": update_snooze.json in the configuration folder, naming the
// offered version and when the snooze ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace update_gate {

inline constexpr uint64_t kSnoozeSeconds = 86'400;
inline constexpr const char* kSnoozeFileName = "update_snooze.json";

struct SnoozeState {
    std::optional<std::string> version;
    std::optional<uint64_t> until_unix;
    friend bool operator==(const SnoozeState&, const SnoozeState&) = default;
};

// Lenient: either member missing or null, unknown members ignored, or a two-element array in
// the same order.
base::Result<SnoozeState> parse_snooze(std::string_view text);

// Compact, in this order: {"version":…,"until_unix":…}.
std::string snooze_text(const SnoozeState& state);

// True when the snooze names `offered` and ends strictly after `now_unix`.
bool snoozed(const SnoozeState& state, std::string_view offered, uint64_t now_unix);

}  // namespace update_gate
