#pragma once

#include <string>

#include "base/json/value.h"

namespace base::json {

// Compact text: no blanks, members in their stored order, no final line break.
std::string to_compact(const Value& value);
// Pretty text: 2-space indentation, "key": value, no final line break.
std::string to_pretty(const Value& value);

std::string to_decimal(const Integer& integer);

}  // namespace base::json
