// The "process" add-on: the page may end the program or start it again. Both go through the
// program's own exit rules: exit is an ordinary exit request, restart is the program's choice.
#pragma once

#include <functional>

#include "platform/shell/shell.h"

namespace platform::shell {

inline constexpr std::string_view kProcessAddOn = "process";

// "exit" {code?: i32 = 0} asks the application to exit with the code; "restart" calls `restart`.
// Both answer null at once; whether the program ends is decided by the run-event handler.
AddOn process_add_on(std::function<void(const App&)> restart);

}  // namespace platform::shell
