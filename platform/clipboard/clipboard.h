// The clipboard role: text the user can paste into any other program. Back-end:
// gtk_clipboard.cpp (the CLIPBOARD selection of the display, served by this process and handed
// to the desktop's clipboard manager when there is one).
#pragma once

#include <string>

#include "base/result.h"

namespace platform::clipboard {

// Main thread only. Fails when there is no display ("no display to hold the clipboard") or the
// text is not valid UTF-8.
base::Status write_text(const std::string& text);

}  // namespace platform::clipboard
