// Automatic composite redirection of the root's children, held for the life of the process: the
// server keeps each top-level window's pixels in a pixmap of its own and paints the screen from
// those, so a covered window can still be read. For the X11 frame grabber.
#pragma once

#include <string>

#include "base/result.h"

namespace platform::capture {

// Has the server of `display_name` redirect the root's children for as long as the process runs
// (a connection of its own holds it). Asks again when that server went away and a new one took
// its name. Thread-safe. Fails with "prepare capture: the X server has no Composite extension".
base::Status keep_windows_redirected(const std::string& display_name);

}  // namespace platform::capture
