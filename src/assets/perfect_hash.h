// A collision-free map from the table's keys to their entries, computed when the table is made:
// hash and displace. A key's first hash picks a bucket; the bucket's displacement seeds a second
// hash that picks one slot, which holds the only entry that key can be. One probe, no chains.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace assets {

struct PerfectHash {
    std::vector<std::uint32_t> displacements;  // one per bucket
    std::vector<std::int32_t> slots;           // key index, or -1
};

// Over distinct keys (a repeated key fails).
base::Result<PerfectHash> build_perfect_hash(std::span<const std::string> keys);

// The one index the key can have; the caller compares the key stored there.
std::optional<std::size_t> perfect_hash_probe(std::span<const std::uint32_t> displacements,
                                              std::span<const std::int32_t> slots, std::string_view key);

}  // namespace assets
