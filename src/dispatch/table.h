// The command table: every command the dispatch knows, with its mode, answer and arguments.
#pragma once

#include <span>
#include <string_view>

#include "dispatch/row.h"

namespace dispatch {

// Every row, built once on first use; thread-safe.
std::span<const Row> rows();

// The row named exactly `name` (bytes, case and blanks count), or null. Names outside 11..37
// bytes are refused before any comparison; nothing is allocated.
const Row* select(std::string_view name);

// Whether the command of that name streams its raw body (Row::streams_body).
bool streams_body(std::string_view name);

}  // namespace dispatch
