// SHA-256 digests (content hashes of the front end's scripts, content fingerprints).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/result.h"

namespace platform::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

base::Result<Sha256Digest> sha256(std::span<const std::uint8_t> bytes);

}  // namespace platform::crypto
