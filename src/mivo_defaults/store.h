// The recording defaults of this process and their file "mivo_defaults.json".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/guarded.h"
#include "base/result.h"
#include "mivo_defaults/record.h"

namespace mivo_defaults {

inline constexpr const char* kFileName = "mivo_defaults.json";
// The file is user-editable: anything larger is not a defaults file (the full record is 400 bytes).
inline constexpr uint64_t kFileCap = 1 << 20;

// One per process, filled at start-up by `load`. Thread-safe: the lock is held only to copy
// the record in or out.
class Store {
public:
    explicit Store(MivoDefaults initial = {}) : record_(std::move(initial)) {}
    MivoDefaults get() { return record_.with([](const MivoDefaults& d) { return d; }); }
    void replace(MivoDefaults defaults) {
        record_.with([&](MivoDefaults& held) { held = std::move(defaults); });
    }

private:
    base::Guarded<MivoDefaults> record_;
};

// The file's path in the configuration folder `config_dir` (as located, or why it could not
// be), creating the folder. Errors: "resolve config dir: " + why it could not be located,
// "create config dir: " + the system's text.
base::Result<std::filesystem::path> config_path(const base::Result<std::filesystem::path>& config_dir);

// The file's record; the missing-file record, silently, when the folder, the file or its
// content is unusable. Writes nothing. Reads at most kFileCap bytes of a regular file.
MivoDefaults load(const base::Result<std::filesystem::path>& config_dir);

// A copy of the stored record.
MivoDefaults get_mivo_defaults(Store& store);

// Stores the record (kept even when the save fails), then replaces the file with it
// atomically. Errors: config_path's texts, "write \"<path>\": " + the system's text.
base::Status set_mivo_defaults(Store& store, const base::Result<std::filesystem::path>& config_dir,
                               MivoDefaults defaults);

// The path as a quoted debug text: in double quotes, with quotes, backslashes and control
// characters escaped by a backslash.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace mivo_defaults
