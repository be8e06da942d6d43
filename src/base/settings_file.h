// Reads and writes of the user's settings files, which users may keep elsewhere and link in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

// The bytes of a settings file of at most `cap` bytes. Users keep such files elsewhere and link
// them in (dotfile managers do), so a link is followed, to a regular file the user owns; anything
// else is refused without being read as read_regular_file does. Errors: the system's text,
// "not a regular file", "larger than N bytes", "link to a file of another user".
Result<std::string> read_settings_file(const std::filesystem::path& path, uint64_t cap);
// Writes a settings file as write_file_atomic does; where `path` is a link, the file it leads to
// is replaced (beside it, keeping its permissions) and the link stays. Errors: the system's text,
// "link to no file", "not a regular file", "link to a file of another user".
Status write_settings_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace base
