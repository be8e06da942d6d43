// Brotli streams (RFC 7932): the front end's files are compressed once at build time and decoded
// on each request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace platform::compression {

// The densest setting, for content compressed once and read many times.
inline constexpr int kBrotliBestQuality = 11;

// One complete stream holding `bytes`, in the generic mode with the encoder's default window.
base::Result<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> bytes,
                                                        int quality = kBrotliBestQuality);

// The bytes of one complete stream. Fails for a damaged or truncated stream, for bytes after its
// end and for output beyond `limit` bytes; `size_hint` only sizes the first buffer.
base::Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream,
                                                          std::size_t size_hint, std::size_t limit);

}  // namespace platform::compression
