// File steps of the checks, with the system's error texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/result.h"

namespace proofshot {

// The size of the file (following symbolic links).
base::Result<uint64_t> stat_size(const std::filesystem::path& path);

// Creates or replaces the file with exactly these bytes.
base::Status write_bytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace proofshot
