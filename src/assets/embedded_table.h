// The front end's files as the program carries them: an `app_context::AssetTable` over a table
// laid out by the build step. Every `get` decodes the entry's stream afresh (nothing is cached, so
// the table costs no memory beyond the read-only data); a stream that does not decode to its
// recorded size is treated as a missing entry.
#pragma once

#include <cstddef>
#include <optional>

#include "app_context/asset_table.h"
#include "assets/table_data.h"

namespace assets {

class EmbeddedTable final : public app_context::AssetTable {
public:
    explicit EmbeddedTable(TableData data) : data_(data) {}

    std::optional<std::vector<uint8_t>> get(std::string_view key) const override;
    std::vector<std::string> script_hashes(std::string_view key) const override;
    std::vector<std::string> keys() const override;

    // The entry with this key, by one probe of the perfect hash.
    std::optional<std::size_t> find(std::string_view key) const;
    const TableData& data() const { return data_; }

private:
    TableData data_;
};

}  // namespace assets
