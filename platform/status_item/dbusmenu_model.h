// The menu of a status item as `com.canonical.dbusmenu` sees it: entries numbered 1.. in tree
// order (0 is the root), their property maps and the layout tree as GVariants. Plain data plus
// GLib values; the StatusNotifierItem back-end serves it.
#pragma once

#include <glib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status_item/status_item.h"

namespace platform::status_item {

class DbusMenuModel {
public:
    DbusMenuModel() { set(MenuEntries{}); }
    void set(MenuEntries entries);

    bool has(std::int32_t id) const { return id >= 0 && static_cast<std::size_t>(id) < nodes_.size(); }
    bool empty() const { return nodes_.size() <= 1; }
    // The entry behind an id; null for the root or an unknown id.
    const MenuEntry* entry(std::int32_t id) const;
    // True when both menus have the same entries in the same places (labels and states aside),
    // so the ids stay valid and only properties need to be told again.
    bool same_shape(const DbusMenuModel& other) const;

    // a{sv} of one item, only the names asked for (all when `names` is empty). Floating.
    GVariant* properties(std::int32_t id, const std::vector<std::string>& names) const;
    // (ia{sv}av) from `id` down `depth` levels (-1: all). Floating.
    GVariant* layout(std::int32_t id, int depth, const std::vector<std::string>& names) const;
    // The names of the properties an item has.
    std::vector<std::string> property_names(std::int32_t id) const;
    std::size_t size() const { return nodes_.size(); }

private:
    struct Node {
        const MenuEntry* entry = nullptr;  // null for the root
        std::vector<std::int32_t> children;
    };
    void add(const MenuEntries& entries, std::int32_t parent);

    MenuEntries entries_;
    std::vector<Node> nodes_;
};

// A label as dbusmenu shows it literally: an underscore there marks a mnemonic, two show one.
std::string dbusmenu_label(const std::string& label);
// "CmdOrCtrl+Shift+R" as the keys of a dbusmenu shortcut: {"Control", "Shift", "R"}.
std::vector<std::string> dbusmenu_shortcut(const std::string& accelerator);

}  // namespace platform::status_item
