// Questions about where a path lies.
#pragma once

#include <filesystem>
#include <optional>

namespace base {

// True when `path` names an existing entry strictly inside `folder` (at any
// depth), comparing both canonical paths component by component, so links,
// "..", repeated slashes and look-alike prefixes ("/data/rec" vs
// "/data/recordings") cannot fool it. False when either cannot be resolved.
// An answer only: acting on the path by name afterwards races with a folder
// swapped for a link; act through base::ConfinedDir instead.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The part of the canonical `path` below the canonical `folder` when it lies strictly inside,
// compared component by component; none otherwise.
std::optional<std::filesystem::path> relative_within(const std::filesystem::path& path,
                                                     const std::filesystem::path& folder);

}  // namespace base
