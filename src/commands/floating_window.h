// What every floating window built at start-up shares: created hidden, transparent, without
// decorations or shadow, above other windows, not taking the focus, taking the first click.
#pragma once

#include <string>

#include "platform/shell/types.h"

namespace commands {

platform::shell::WindowOptions floating_window_options(std::string label, std::string url, std::string title);

}  // namespace commands
