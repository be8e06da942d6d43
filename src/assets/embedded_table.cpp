/*
 * Answers asset lookups from a TableData. find probes the perfect hash and confirms the stored
 * key. get then bounds-checks the entry's stream against the blob and decompresses it.
 * script_hashes merges the table-wide script hashes with those of a matching document.
 */
#include "assets/embedded_table.h"

#include "assets/perfect_hash.h"
#include "platform/compression/brotli.h"

namespace assets {

std::optional<std::size_t> EmbeddedTable::find(std::string_view key) const {
    auto index = perfect_hash_probe(data_.displacements, data_.slots, key);
    // The probe yields a candidate index for any text, so the stored key comparison rejects keys
    // not in the table, and the range check guards against slots that point past the entries.
    if (!index || *index >= data_.entries.size() || data_.entries[*index].key != key) return std::nullopt;
    return index;
}

std::optional<std::vector<uint8_t>> EmbeddedTable::get(std::string_view key) const {
    auto index = find(key);
    if (!index) return std::nullopt;
    const std::uint32_t stream_index = data_.entries[*index].stream;
    if (stream_index >= data_.streams.size()) return std::nullopt;
    const StreamData& stream = data_.streams[stream_index];
    // Comparing size with blob_size - offset, after checking the offset, avoids the overflow that
    // offset + size could hit.
    if (stream.offset > data_.blob_size || stream.size > data_.blob_size - stream.offset) return std::nullopt;
    auto bytes = platform::compression::brotli_decompress({data_.blob + stream.offset, std::size_t(stream.size)},
                                                          std::size_t(stream.decoded_size),
                                                          std::size_t(stream.decoded_size));
    if (!bytes || bytes->size() != stream.decoded_size) return std::nullopt;
    return std::move(*bytes);
}

std::vector<std::string> EmbeddedTable::script_hashes(std::string_view key) const {
    std::vector<std::string> hashes(data_.script_hashes.begin(), data_.script_hashes.end());
    for (const auto& document : data_.documents)
        if (document.key == key) hashes.insert(hashes.end(), document.hashes.begin(), document.hashes.end());
    return hashes;
}

std::vector<std::string> EmbeddedTable::keys() const {
    std::vector<std::string> keys;
    keys.reserve(data_.entries.size());
    for (const auto& entry : data_.entries) keys.emplace_back(entry.key);
    return keys;
}

}  // namespace assets
