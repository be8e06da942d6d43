// Writing files the program makes for itself.
#pragma once

#include <string_view>

#include "base/fd.h"
#include "base/result.h"

namespace base {

// Writes every byte, retrying short writes and interruptions. The error is the system's text.
Status write_all(int fd, std::string_view bytes);

// A file with no name in the open folder (O_TMPFILE), open for reading and writing, mode 0600: no
// one can open it by a path, and it goes when its last descriptor closes. The error is the
// system's text.
Result<Fd> create_unnamed_file(int folder_fd);

}  // namespace base
