/*
 * Converts the menu data into the status-item library's menus. to_native_menu visits each variant
 * with ToNative and recurses into submenus. Only a plain MenuItem carries an accelerator,
 * rewritten by native_accelerator; when it has none, the native field is an empty string.
 */
#include "tray/native_menu.h"

#include <type_traits>

namespace tray {

namespace {

using Entry = glimbar::MenuItem;
using Kind = glimbar::MenuItemKind;

struct ToNative {
    Entry operator()(const MenuItem& item) const {
        return Entry{.kind = Kind::Item,
                     .id = item.id,
                     .label = item.label,
                     .enabled = item.enabled,
                     .accelerator = item.accelerator ? native_accelerator(*item.accelerator) : std::string()};
    }
    Entry operator()(const CheckItem& item) const {
        return Entry{.kind = Kind::Check, .id = item.id, .label = item.label, .enabled = item.enabled, .checked = item.checked};
    }
    Entry operator()(const Separator&) const { return Entry{.kind = Kind::Separator}; }
    Entry operator()(const Submenu& submenu) const {
        return Entry{.kind = Kind::Submenu, .label = submenu.label, .enabled = submenu.enabled,
                     .children = to_native_menu(submenu.items)};
    }
};

}  // namespace

std::string native_accelerator(std::string_view accelerator) {
    std::string out;
    size_t start = 0;
    while (start < accelerator.size()) {
        size_t plus = accelerator.find('+', start);
        // A "+" right at the end is the plus key itself ("Ctrl++").
        if (plus == start) plus = accelerator.find('+', start + 1);
        const std::string_view key = accelerator.substr(start, plus == std::string_view::npos ? plus : plus - start);
        if (!out.empty()) out += '+';
        // Only a whole "Cmd" part is renamed: "Cmd+Shift+1" becomes "Super+Shift+1".
        out += key == "Cmd" ? std::string_view("Super") : key;
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    return out;
}

glimbar::Menu to_native_menu(const Menu& menu) {
    glimbar::Menu out;
    out.reserve(menu.size());
    for (const auto& entry : menu) out.push_back(std::visit(ToNative{}, entry));
    return out;
}

}  // namespace tray
