// The JSON form in which both validators (proofshot and the in-app capture
// validation) write their checks and manifests:
// - records with fixed fields (a manifest, a check) keep their declared order;
// - free-form objects (a check's details and everything nested in them) are
//   written with their members in ascending byte order of their keys, however
//   they were filled;
// - pretty text, two blanks per level, no line break after the final brace.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/value.h"

namespace validation {

// The value with the members of every object in it, at any depth, sorted by
// key bytes (equal keys keep their order).
base::json::Value sorted_keys(base::json::Value value);

// One check as {"name", "status", "details", "artifact"}: the details with
// sorted keys, the artifact as a string or null.
base::json::Value check_object(std::string_view name, std::string_view status,
                               const base::json::Value& details,
                               const std::optional<std::string>& artifact);

// The bytes of a manifest file.
std::string manifest_text(const base::json::Value& manifest);

}  // namespace validation
