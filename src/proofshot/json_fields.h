// Reading sizes back from JSON that the tools or the checks produced.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/json/value.h"
#include "proofshot/targets.h"

namespace proofshot {

// A non-negative JSON integer's low 32 bits; 0 for anything else (absent,
// negative, fractional, text).
uint32_t low_u32(const base::json::Value* value);

// The members `width_key` and `height_key` of an object, read as low_u32.
PixelSize pixel_size_of(const base::json::Value& object, std::string_view width_key,
                        std::string_view height_key);

}  // namespace proofshot
