// The user's named folders (Downloads, Documents, …) the way xdg-user-dir finds them: the line
// XDG_<NAME>_DIR="…" of user-dirs.dirs in the configuration folder, else the environment
// variable of that name, else the home folder's default child.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace base {

// The value of XDG_<name>_DIR in the text of a user-dirs.dirs file, with "$HOME" expanded and
// shell escapes undone; none when the file does not set it or sets it to a relative path.
std::optional<std::filesystem::path> user_dir_from_file(std::string_view text, std::string_view name,
                                                        const std::filesystem::path& home);

// The folder named `name` ("DOWNLOAD"); `fallback` is its child of the home folder when neither
// the file nor the environment names one. Error: why no absolute folder can be named.
Result<std::filesystem::path> xdg_user_dir(std::string_view name, std::string_view fallback);

}  // namespace base
