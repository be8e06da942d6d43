// Per-user directories located the XDG way.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace base {

// The user's home folder: $HOME when it holds an absolute path, else the home the password
// database gives this user (a session started without HOME, by a service manager or `env -i`).
// Fails only when neither names an absolute folder.
Result<std::filesystem::path> home_dir();

// $VAR when it holds an absolute path, else home_dir()/fallback (with `account_home` false: only
// $HOME/fallback); the error says why neither locates a folder.
Result<std::filesystem::path> xdg_base_dir(std::string_view variable, std::string_view home_fallback,
                                           bool account_home = true);

// The temporary folder: $TMPDIR when it holds an absolute path, else "/tmp". Nothing is
// checked here (it may be missing or a file): the user creates what it needs inside and answers
// that failure.
std::filesystem::path temp_dir();

// Creates the folder and its missing parents (0777 before the umask); an
// existing folder is fine. The error is the system's text.
Status make_dirs(const std::filesystem::path& dir);

}  // namespace base
