// What every floating window shares: created hidden, transparent, without decorations or shadow,
// above other windows, taking the first click. Those built at start-up do not take the focus.
#pragma once

#include <string>

#include "platform/shell/types.h"

namespace commands {

platform::shell::WindowOptions floating_window_options(std::string label, std::string url, std::string title);

// A panel built on demand (post-capture HUD, capture launcher, window picker): a floating window of
// a fixed size on every workspace; `focused` for those the user types into.
platform::shell::WindowOptions panel_window_options(std::string label, std::string url, std::string title,
                                                    platform::shell::LogicalSize size, bool focused);

}  // namespace commands
