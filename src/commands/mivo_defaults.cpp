/*
 * Thin command bodies over the defaults store: reading converts the stored record to JSON; writing
 * parses the argument first, then stores and saves, and answers null.
 */
#include "commands/mivo_defaults.h"

#include "mivo_defaults/record.h"

namespace commands {

base::json::Value get_mivo_defaults(mivo_defaults::Store& store) {
    return mivo_defaults::to_json(mivo_defaults::get_mivo_defaults(store));
}

base::Result<base::json::Value> set_mivo_defaults(mivo_defaults::Store& store,
                                                  const base::Result<std::filesystem::path>& config_dir,
                                                  const base::json::Value& defaults) {
    // A parse failure returns here, before the store is touched.
    auto record = mivo_defaults::read_defaults(defaults);
    if (!record) return std::unexpected(record.error());
    if (auto saved = mivo_defaults::set_mivo_defaults(store, config_dir, std::move(*record)); !saved)
        return std::unexpected(saved.error());
    return base::json::Value(nullptr);
}

}  // namespace commands
