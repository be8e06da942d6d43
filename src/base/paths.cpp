/*
 * Decides whether a path lies inside a folder. lies_within resolves both paths to canonical form
 * and answers false on any resolution error. It then hands them to relative_within, which compares
 * them component by component and rebuilds the part below the folder.
 */
#include "base/paths.h"

#include <algorithm>
#include <iterator>

namespace base {

bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
    std::error_code error;
    const auto inner = std::filesystem::canonical(path, error);
    if (error) return false;
    const auto outer = std::filesystem::canonical(folder, error);
    if (error) return false;
    return relative_within(inner, outer).has_value();
}

std::optional<std::filesystem::path> relative_within(const std::filesystem::path& path,
                                                     const std::filesystem::path& folder) {
    const auto outer_parts = std::distance(folder.begin(), folder.end());
    const auto inner_parts = std::distance(path.begin(), path.end());
    // The path must have more components than the folder, so the folder itself is refused; e.g.
    // folder /a/b (3 parts: /, a, b) and path /a/b/c/d (5) match, and the loop rebuilds c/d.
    if (inner_parts <= outer_parts || !std::equal(folder.begin(), folder.end(), path.begin())) return std::nullopt;
    std::filesystem::path rest;
    for (auto it = std::next(path.begin(), outer_parts); it != path.end(); ++it) rest /= *it;
    return rest;
}

}  // namespace base
