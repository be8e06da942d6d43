// Every event that crosses between the native side and the pages: its name and a payload of the
// shape it carries. The front end's own table is checked against this one (tools/ipc-table
// writes both tables out), so a rename on either side fails a test.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/json/value.h"

namespace dispatch {

struct EventRow {
    std::string_view name;
    // A payload as the native side builds or reads it; its JSON type and, for objects, its keys
    // are what the pages must agree on. Absent for payloads read as they come.
    std::optional<base::json::Value> sample;
};

std::vector<EventRow> event_rows();

}  // namespace dispatch
