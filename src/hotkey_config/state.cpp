/*
 * Turns hotkey rows into the flat JSON objects that the hotkey commands answer with, and builds
 * the all-pending rows for a new binding list.
 */
#include "hotkey_config/state.h"

namespace hotkey_config {
namespace json = base::json;

json::Value to_json(const HotkeyBindingStatus& row) {
    json::Value value = to_json(row.binding);
    // Extends the binding's own JSON object in place, so std::get throws if to_json(binding) ever
    // yields anything but an object.
    auto& members = std::get<json::Object>(value.data);
    members.push_back({"status", row.status});
    members.push_back({"error", json::Value(row.error)});
    return value;
}

json::Value rows_to_json(const std::vector<HotkeyBindingStatus>& rows) {
    json::Array list;
    list.reserve(rows.size());
    for (const auto& row : rows) list.push_back(to_json(row));
    return list;
}

std::vector<HotkeyBindingStatus> pending_rows(const std::vector<HotkeyBinding>& bindings) {
    std::vector<HotkeyBindingStatus> rows;
    rows.reserve(bindings.size());
    for (const auto& binding : bindings) rows.push_back({binding, kStatusPending, std::nullopt});
    return rows;
}

}  // namespace hotkey_config
