// Who owns a well-known name on the session bus. Back-end: gdbus_bus_owner.cpp.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

#include "base/result.h"

namespace platform::shell {

// The process id of the name's current owner, or none when nobody owns it. Fails when the session
// bus cannot be reached. Blocking; any thread.
base::Result<std::optional<pid_t>> bus_name_owner_pid(std::string_view name);

}  // namespace platform::shell
