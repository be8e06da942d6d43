// Menus of status items as GTK popup menus: labels as plain text (no mnemonic, no markup),
// check marks, submenus, accelerators shown beside the label.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/status_item/status_item.h"

namespace platform::status_item {

// A GtkMenu* (owned: release with destroy_gtk_menu). `chosen` gets the id of an activated entry
// and must outlive the menu.
void* build_gtk_menu(const MenuEntries& entries, const std::function<void(const std::string&)>* chosen);
void destroy_gtk_menu(void* menu);

// What a user sees of a built menu, top level, in order: the labels' texts and whether GTK would
// read any of them as markup or mnemonics. For tests of the builder.
struct ShownLabel {
    std::string text;
    bool markup = false;
    bool mnemonic = false;
    std::string accelerator;  // GTK's own rendering of the accelerator, or empty
};
std::vector<ShownLabel> gtk_menu_labels(const MenuEntries& entries);

}  // namespace platform::status_item
