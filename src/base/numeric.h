// Number conversions with the saturating rules the records and media code rely on.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace base {

// Rounds half away from zero and saturates to the target range; NaN gives 0.
uint32_t round_to_u32(double value);
int32_t round_to_i32(double value);
uint64_t round_to_u64(double value);

// A decimal unsigned 32-bit number: an optional "+" then digits only, no blanks; none when
// the text is anything else or the number does not fit.
std::optional<uint32_t> parse_u32(std::string_view text);

template <class T>
constexpr T saturating_sub(T a, T b) {
    static_assert(std::numeric_limits<T>::is_integer);
    if constexpr (std::numeric_limits<T>::is_signed) {
        T out{};
        if (__builtin_sub_overflow(a, b, &out))
            return b < 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
        return out;
    } else {
        return a > b ? T(a - b) : T(0);
    }
}

template <class T>
constexpr T saturating_add(T a, T b) {
    static_assert(std::numeric_limits<T>::is_integer);
    T out{};
    if (__builtin_add_overflow(a, b, &out))
        return (std::numeric_limits<T>::is_signed && b < 0) ? std::numeric_limits<T>::min()
                                                            : std::numeric_limits<T>::max();
    return out;
}

}  // namespace base
