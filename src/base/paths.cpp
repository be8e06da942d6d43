#include "base/paths.h"

#include <algorithm>

namespace base {

bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
    std::error_code error;
    const auto inner = std::filesystem::canonical(path, error);
    if (error) return false;
    const auto outer = std::filesystem::canonical(folder, error);
    if (error) return false;
    const auto outer_parts = std::distance(outer.begin(), outer.end());
    const auto inner_parts = std::distance(inner.begin(), inner.end());
    return inner_parts > outer_parts && std::equal(outer.begin(), outer.end(), inner.begin());
}

}  // namespace base
