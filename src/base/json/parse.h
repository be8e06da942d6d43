#pragma once

#include <string_view>

#include "base/json/value.h"
#include "base/result.h"

namespace base::json {

// Parses exactly one JSON value; only whitespace may follow it. Strings must be
// valid UTF-8, nesting is limited to 128 levels, integers outside 128 bits
// become floating point.
Result<Value> parse(std::string_view text);

}  // namespace base::json
