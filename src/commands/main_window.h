// The recording flow's commands on the main window's visibility. Their bodies run on the main
// thread; called from elsewhere they are handed there and waited for.
#pragma once

#include "base/result.h"
#include "platform/shell/shell.h"

namespace commands {

base::Result<bool> is_main_window_visible_for_recording(const platform::shell::App& app);
// Parks a window hidden for the recorder (answers false); otherwise answers whether it is visible.
base::Result<bool> prepare_main_window_for_recording(const platform::shell::App& app);
// true: shown without taking the focus; false: hidden for the recorder (parked while recording).
base::Result<bool> set_main_window_visible(const platform::shell::App& app, bool visible);

}  // namespace commands
