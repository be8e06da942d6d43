// The program's own temporary folder: "$XDG_RUNTIME_DIR/mivor" when the session has a runtime
// folder, else a folder made with mkdtemp in the temporary folder ("mivor-XXXXXX", removed when
// the process exits). Either way it
// is opened without following a link, must belong to this user and is narrowed to mode 0700, so
// no other local user can plant, read or block what the program keeps there (upload staging, the
// self-test report, work files).
#pragma once

#include <filesystem>

#include "base/fd.h"
#include "base/result.h"

namespace base {

struct PrivateDir {
    Fd fd;
    std::filesystem::path path;
};

// Opens the folder, creating it when missing (a mkdtemp folder is made once per process and
// temporary folder, and made again when it went). The error is the system's text or says what is
// wrong ("{path} belongs to another user"). Thread-safe.
Result<PrivateDir> open_private_dir();

// Removes the mkdtemp folders this process made, with what they hold. Runs by itself when the
// process exits through exit(); a process that replaces itself (exec) calls it first. The
// runtime folder's "mivor" is shared by the user's instances and stays.
void remove_private_dirs_made();

// The folder's path alone, after the same checks.
Result<std::filesystem::path> private_dir_path();

}  // namespace base
