// Whole-file reads and crash-safe whole-file writes for state and settings files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

// The whole file's bytes; the error is the system's text.
Result<std::string> read_file(const std::filesystem::path& path);

// Replaces the file with exactly these bytes so that a crash or power loss
// leaves either the old or the new content, never an empty or partial file:
// a temporary file in the same folder, flushed to disk, renamed over the
// target, and the folder flushed. The error is the system's text.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes, int mode = 0666);

// Removes a file; a file that is already gone is not an error.
Status remove_file_if_exists(const std::filesystem::path& path);

}  // namespace base
