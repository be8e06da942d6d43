/*
 * Builds and probes a hash-and-displace perfect hash. build_perfect_hash rejects repeated keys,
 * then calls place with growing bucket counts. place handles buckets largest first and searches
 * each for a displacement under which all of its keys land in free, distinct slots.
 * perfect_hash_probe repeats the same two hashes: bucket_of with seed 0, then slot_of with the
 * bucket's displacement + 1. The builder and the prober must therefore keep using key_hash
 * unchanged.
 */
#include "assets/perfect_hash.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace assets {
namespace {

// FNV-1a over the key from a seeded start, then a 64-bit finaliser so that nearby seeds give
// unrelated values.
std::uint64_t key_hash(std::string_view key, std::uint64_t seed) {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

std::size_t bucket_of(std::string_view key, std::size_t buckets) { return key_hash(key, 0) % buckets; }

std::size_t slot_of(std::string_view key, std::uint32_t displacement, std::size_t slots) {
    // Adding 1 keeps the slot hash's seed away from 0, the seed bucket_of uses.
    return key_hash(key, std::uint64_t(displacement) + 1) % slots;
}

// Tries to place every bucket, largest first; false when some bucket finds no displacement.
bool place(std::span<const std::string> keys, std::size_t bucket_count, PerfectHash& out) {
    constexpr std::uint32_t kMaxDisplacement = 1u << 20;
    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < keys.size(); ++i) buckets[bucket_of(keys[i], bucket_count)].push_back(i);
    std::vector<std::size_t> order(bucket_count);
    std::iota(order.begin(), order.end(), 0);
    // The stable sort keeps equal-sized buckets in index order, so the same keys always give the
    // same table.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    out.displacements.assign(bucket_count, 0);
    // There is exactly one slot per key, so a full placement leaves no slot empty; -1 marks a slot
    // not yet taken.
    out.slots.assign(keys.size(), -1);
    std::vector<std::size_t> chosen;
    for (std::size_t b : order) {
        // Buckets are sorted by descending size, so the first empty bucket means all that follow
        // are empty too; their displacement stays 0.
        if (buckets[b].empty()) break;
        bool placed = false;
        for (std::uint32_t d = 0; d < kMaxDisplacement && !placed; ++d) {
            chosen.clear();
            placed = true;
            for (std::size_t key : buckets[b]) {
                const std::size_t slot = slot_of(keys[key], d, out.slots.size());
                // A slot is refused if an earlier bucket took it, or if another key of this bucket
                // chose it earlier in the same try.
                if (out.slots[slot] != -1 || std::find(chosen.begin(), chosen.end(), slot) != chosen.end()) {
                    placed = false;
                    break;
                }
                chosen.push_back(slot);
            }
            if (placed) {
                out.displacements[b] = d;
                for (std::size_t i = 0; i < chosen.size(); ++i) out.slots[chosen[i]] = std::int32_t(buckets[b][i]);
            }
        }
        // One bucket with no displacement below 2^20 fails the whole attempt, and the caller
        // retries with more buckets.
        if (!placed) return false;
    }
    return true;
}

}  // namespace

base::Result<PerfectHash> build_perfect_hash(std::span<const std::string> keys) {
    if (std::set<std::string_view>(keys.begin(), keys.end()).size() != keys.size())
        return base::fail("perfect hash: repeated key");
    PerfectHash out;
    // No keys give empty vectors, which the probe treats as finding nothing.
    if (keys.empty()) return out;
    // About four keys a bucket; more buckets when a bucket cannot be placed.
    for (std::size_t buckets = (keys.size() + 3) / 4; buckets <= keys.size() * 4; buckets *= 2)
        if (place(keys, buckets, out)) return out;
    // Reached after every bucket count fails; e.g. for 10 keys the tries are 3, 6, 12 and 24,
    // since 48 exceeds the limit of 40.
    return base::fail("perfect hash: no placement found");
}

std::optional<std::size_t> perfect_hash_probe(std::span<const std::uint32_t> displacements,
                                              std::span<const std::int32_t> slots, std::string_view key) {
    if (displacements.empty() || slots.empty()) return std::nullopt;
    const std::int32_t index = slots[slot_of(key, displacements[bucket_of(key, displacements.size())], slots.size())];
    // A slot holding -1 yields no index.
    if (index < 0) return std::nullopt;
    return std::size_t(index);
}

}  // namespace assets
