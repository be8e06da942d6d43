// The folder an update replaces. A self-update swaps a whole folder in one rename, so it may only
// ever swap a folder that holds the program's files and nothing else: a release package lists its
// top-level entries in "mivor.install", the installed folder keeps that list, and a folder that
// holds anything the list does not name (an executable put in ~/.local/bin beside other
// programs, a build folder) is not updated at all.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace updater {

inline constexpr std::string_view kInstallListName = "mivor.install";

// The names "mivor.install" in `folder` lists, one a line (plain names only, no "/", "." or "..").
base::Result<std::vector<std::string>> read_install_list(const std::filesystem::path& folder);

// The installed folder may be replaced: it has its list and holds only what the list names.
// Errors say why the program does not update itself there.
base::Status check_installed_folder(const std::filesystem::path& folder);

// An unpacked release: its list names exactly what it holds, and `executable` is a regular
// executable file among them.
base::Status check_unpacked_release(const std::filesystem::path& folder, std::string_view executable);

}  // namespace updater
