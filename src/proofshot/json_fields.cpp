/*
 * Reads JSON integers as 32-bit sizes, treating anything that is not a non-negative integer as 0,
 * so a missing or malformed width reads as zero instead of an error.
 */
#include "proofshot/json_fields.h"

#include <variant>

namespace proofshot {

uint32_t low_u32(const base::json::Value* value) {
    if (!value) return 0;
    const auto* integer = std::get_if<base::json::Integer>(&value->data);
    if (!integer || (integer->negative && integer->magnitude != 0)) return 0;
    // The cast keeps only the low 32 bits: a magnitude of 2^32 + 5 reads as 5.
    return static_cast<uint32_t>(integer->magnitude);
}

PixelSize pixel_size_of(const base::json::Value& object, std::string_view width_key,
                        std::string_view height_key) {
    const auto* members = object.object();
    if (!members) return {};
    return {low_u32(base::json::find(*members, width_key)), low_u32(base::json::find(*members, height_key))};
}

}  // namespace proofshot
