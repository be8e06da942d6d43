// The real HTTP transport of the backend module (the proxy, transcript chunks and downloads),
// for the composition root of the desktop program and the test binaries.
#pragma once

#include "app_context/settings.h"

namespace platform_bindings {

// libcurl agents for the proxy's shared agent and for each download attempt, and the hosts of
// the program's configuration. Keeps the module's other settings.
void bind_backend(const app_context::HostSettings& hosts = {});

}  // namespace platform_bindings
