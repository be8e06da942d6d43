// The web engine's processes this program runs (web content, network), read from /proc.
#pragma once

#include <sys/types.h>

#include <set>

namespace platform::shell {

// This process's live children whose name begins "WebKit" (the engine's helper programs).
std::set<pid_t> engine_children();

}  // namespace platform::shell
