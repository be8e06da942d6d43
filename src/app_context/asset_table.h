// The front end's files as the context hands them to the shell. The embedded
// table made at build time implements this; until it exists the context
// holds none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app_context {

class AssetTable {
public:
    virtual ~AssetTable() = default;
    // The bytes of the entry with this key ("/index.html"), fresh for each
    // call, or nothing when there is no such entry.
    virtual std::optional<std::vector<uint8_t>> get(std::string_view key) const = 0;
    // The script hashes a served document adds to "script-src": every
    // table-wide hash, then the key's own.
    virtual std::vector<std::string> script_hashes(std::string_view key) const = 0;
    // Every key, in the table's order.
    virtual std::vector<std::string> keys() const = 0;
};

}  // namespace app_context
