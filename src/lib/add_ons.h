// The shell add-ons the desktop program registers, in the order they are set up.
#pragma once

#include "platform/shell/shell.h"

namespace lib {

// True when MIVOR_CAPTURE_VALIDATION_MODE is present and valid UTF-8, whatever its value (the
// empty text included); absent or not UTF-8 counts as unset.
bool capture_validation_mode_set();

// Registers the add-ons in their fixed order. The single-instance claim comes first and only
// outside capture validation: a validation run must start even beside a running mivor.
// The others join in their places as the shell gains them: desktop notifications, deep links,
// opening URLs and files, clipboard, process control, updater, dialogs and file pickers, start at
// login, global shortcuts, and saved window state filtered by tracks_window_state.
void register_add_ons(platform::shell::Builder& builder, bool validation_mode);

}  // namespace lib
