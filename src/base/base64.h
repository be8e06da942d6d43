// Base64 (the standard alphabet, with padding) as keys, signatures and hashes travel in text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base::base64 {

std::string encode(std::span<const uint8_t> bytes);

// Strict: length a multiple of four, padding only at the end, no blanks, unused bits zero.
std::optional<std::vector<uint8_t>> decode(std::string_view text);

}  // namespace base::base64
