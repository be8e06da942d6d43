// Questions about where a path lies.
#pragma once

#include <filesystem>

namespace base {

// True when `path` names an existing entry strictly inside `folder` (at any
// depth), comparing both canonical paths component by component, so links,
// "..", repeated slashes and look-alike prefixes ("/data/rec" vs
// "/data/recordings") cannot fool it. False when either cannot be resolved.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace base
