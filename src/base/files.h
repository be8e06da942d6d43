// Whole-file reads and crash-safe whole-file writes for state and settings files.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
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

// Unlinks `entry` (never a directory; a link goes, not what it names) when its own last
// modification is strictly earlier than `cutoff`. True when it was deleted; anything that
// cannot be read or deleted is left and answers false.
bool remove_if_modified_before(const std::filesystem::path& entry, std::chrono::system_clock::time_point cutoff);

// `now` less `age`; none when that instant cannot be represented.
std::optional<std::chrono::system_clock::time_point> time_before(std::chrono::system_clock::time_point now,
                                                                 std::chrono::seconds age);

// Removes a file; a file that is already gone is not an error.
Status remove_file_if_exists(const std::filesystem::path& path);
// Removes a file and ignores every failure: for clean-ups that must not stop the work around them.
void remove_file_quietly(const std::filesystem::path& path);
// The file's size in bytes; the error is the system's text.
Result<uint64_t> file_size(const std::filesystem::path& path);
// The file's size in bytes, or `fallback` when it cannot be read.
uint64_t file_size_or(const std::filesystem::path& path, uint64_t fallback);

}  // namespace base
