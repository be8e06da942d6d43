/*
 * Converts doubles to integers by rounding half away from zero with saturation, and parses strict
 * decimal u32 text.
 */
#include "base/numeric.h"

#include <cmath>

namespace base {
namespace {

template <class T>
T round_saturating(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::round(value);  // half away from zero
    // The comparisons are made in double: for uint64_t the maximum becomes 2^64, which >= still
    // catches. For example, 2.5 gives 3 and -0.5 gives 0 as u32.
    if (r <= double(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (r >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(r);
}

}  // namespace

uint32_t round_to_u32(double value) { return round_saturating<uint32_t>(value); }
int32_t round_to_i32(double value) { return round_saturating<int32_t>(value); }
uint64_t round_to_u64(double value) { return round_saturating<uint64_t>(value); }

std::optional<uint32_t> parse_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // Accumulating in 64 bits and stopping at the first value above the u32 range means the sum
    // never overflows; leading zeros are accepted ("0007" gives 7).
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
        if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    }
    return uint32_t(value);
}

}  // namespace base
