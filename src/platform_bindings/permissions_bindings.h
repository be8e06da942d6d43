// The permission commands' platform side on X11, bound by the desktop program's main.
#pragma once

namespace platform_bindings {

void bind_permissions();

}  // namespace platform_bindings
