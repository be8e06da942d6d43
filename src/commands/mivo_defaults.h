// The bodies of the recording-defaults commands.
#pragma once

#include <filesystem>

#include "base/json/value.h"
#include "base/result.h"
#include "mivo_defaults/store.h"

namespace commands {

// get_mivo_defaults (synchronous): a copy of the stored record as a JSON object (every field,
// absent ones as null); never fails.
base::json::Value get_mivo_defaults(mivo_defaults::Store& store);

// set_mivo_defaults (`defaults`; synchronous): `config_dir` is commands::locate_app_config_dir's
// answer. A malformed argument is refused with the reader's text before anything changes;
// otherwise the record is stored and saved. Answers null; errors: the reader's text,
// "resolve config dir: ", "create config dir: ", "write \"<path>\": " and the cause.
base::Result<base::json::Value> set_mivo_defaults(mivo_defaults::Store& store,
                                                  const base::Result<std::filesystem::path>& config_dir,
                                                  const base::json::Value& defaults);

}  // namespace commands
