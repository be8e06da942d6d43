// The tray's menus as the status-item library's menu objects.
#pragma once

#include <string>
#include <string_view>

#include "glimbar/tray_icon.h"
#include "tray/menus.h"

namespace tray {

// An accelerator text of the menus as this desktop shows it: the "Cmd" that the menus write for
// the Super/Command family of modifiers is the Super key here (the key the global shortcut
// grabs), while "CmdOrCtrl" stays the desktop's Control.
std::string native_accelerator(std::string_view accelerator);

glimbar::Menu to_native_menu(const Menu& menu);

}  // namespace tray
