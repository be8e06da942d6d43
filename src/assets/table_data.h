// The embedded front end as the build step lays it out in the program's read-only data: every
// file's key, its Brotli stream inside one blob, the collision-free lookup, and the script hashes
// served documents add to their policy. Plain views over static arrays; nothing here owns memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace assets {

struct StreamData {
    std::uint64_t offset = 0;        // inside the blob
    std::uint64_t size = 0;          // compressed
    std::uint64_t decoded_size = 0;  // what the stream must decode to
};

struct EntryData {
    std::string_view key;  // "/" + the file's path in the folder, "/" separated
    std::uint32_t stream = 0;
};

struct DocumentHashes {
    std::string_view key;                       // an ".html" entry
    std::span<const std::string_view> hashes;  // one per inline script, in document order
};

struct TableData {
    std::span<const EntryData> entries;  // in byte order of their keys
    std::span<const StreamData> streams;
    const unsigned char* blob = nullptr;
    std::size_t blob_size = 0;
    // The perfect hash: a key's bucket picks a displacement, which picks its slot (see perfect_hash.h).
    std::span<const std::uint32_t> displacements;
    std::span<const std::int32_t> slots;  // entry index, or -1 for an empty slot
    std::span<const std::string_view> script_hashes;  // one per ".js" entry, in entry order
    std::span<const DocumentHashes> documents;
};

}  // namespace assets
