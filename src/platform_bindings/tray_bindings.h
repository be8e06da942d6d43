// The desktop services of the tray: the GTK clipboard, message dialog and menus.
#pragma once

#include "tray/build.h"

namespace platform_bindings {

tray::Desktop tray_desktop();

}  // namespace platform_bindings
