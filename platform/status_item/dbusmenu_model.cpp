/*
 * Turns a tree of menu entries into what a dbusmenu server answers with. set stores the entries
 * and numbers them depth-first into a flat node table whose node 0 is the root; each node points
 * back into the stored entries. properties and layout then look entries up by id and build
 * GVariant maps and trees on demand. The free helpers convert labels and accelerators to
 * dbusmenu's text rules and are also used by the GTK menu builder.
 */
#include "platform/status_item/dbusmenu_model.h"

#include <algorithm>
#include <utility>

namespace platform::status_item {
namespace {

// An empty list of names means every property.
bool wanted(const std::vector<std::string>& names, const char* name) {
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

// Compares only kinds and nesting, recursively. Two menus with the same kinds at the same
// positions number their nodes alike, because add assigns ids in the same depth-first order.
bool same_entries(const MenuEntries& a, const MenuEntries& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || !same_entries(a[i].children, b[i].children)) return false;
    }
    return true;
}

// Matching ignores case. Any other key, such as a letter or "F5", passes through with its case
// untouched, and every command or control spelling maps to Control.
std::string modifier_name(const std::string& key) {
    static const std::pair<const char*, const char*> names[] = {
        {"cmdorctrl", "Control"}, {"commandorcontrol", "Control"}, {"cmd", "Control"},
        {"command", "Control"},   {"ctrl", "Control"},             {"control", "Control"},
        {"shift", "Shift"},       {"alt", "Alt"},                  {"option", "Alt"},
        {"super", "Super"},       {"meta", "Super"},
    };
    std::string lower = key;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [from, to] : names) {
        if (lower == from) return to;
    }
    return key;
}

}  // namespace

// Doubles each underscore, so "Save_As" becomes "Save__As" and shows one underscore instead of
// marking a mnemonic. Other characters are copied as they are.
std::string dbusmenu_label(const std::string& label) {
    std::string out;
    out.reserve(label.size());
    for (char c : label) {
        if (c == '_') out.push_back('_');
        out.push_back(c);
    }
    return out;
}

// Splits at each '+' and drops empty pieces. Tracing "Ctrl++": start 0 finds '+' at 4, so "Ctrl"
// becomes Control and start moves to 5. The next '+' is at 5 and 5 + 1 equals the size 6, so it is
// taken as the key "+" and the loop ends. An empty accelerator gives no keys.
std::vector<std::string> dbusmenu_shortcut(const std::string& accelerator) {
    std::vector<std::string> keys;
    std::size_t start = 0;
    while (start <= accelerator.size() && !accelerator.empty()) {
        std::size_t plus = accelerator.find('+', start);
        // A trailing "+" is the plus key itself: "Ctrl++".
        if (plus == start && plus + 1 == accelerator.size()) plus = std::string::npos;
        const std::string key = accelerator.substr(start, plus == std::string::npos ? plus : plus - start);
        if (!key.empty()) keys.push_back(modifier_name(key));
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    return keys;
}

// nodes_ is rebuilt from a single root node. The nodes point into entries_, so entries_ must be
// assigned first and must not change until the next set.
void DbusMenuModel::set(MenuEntries entries) {
    entries_ = std::move(entries);
    nodes_.assign(1, Node{});
    add(entries_, 0);
}

// Ids follow pre-order: an entry takes the next free id before its submenu children do. For [A,
// Sub[B], C] the ids are A=1, Sub=2, B=3 and C=4, and the root's children are 1, 2 and 4.
void DbusMenuModel::add(const MenuEntries& entries, std::int32_t parent) {
    for (const MenuEntry& entry : entries) {
        const auto id = static_cast<std::int32_t>(nodes_.size());
        nodes_.push_back(Node{.entry = &entry});
        nodes_[parent].children.push_back(id);
        if (entry.kind == EntryKind::Submenu) add(entry.children, id);
    }
}

const MenuEntry* DbusMenuModel::entry(std::int32_t id) const { return has(id) ? nodes_[id].entry : nullptr; }

bool DbusMenuModel::same_shape(const DbusMenuModel& other) const {
    return same_entries(entries_, other.entries_);
}

// The root, and any id past the table, answers only children-display; a separator has only its
// type. Every other entry gets label and enabled, the toggle pair for checks, children-display for
// submenus, and a shortcut when its accelerator yields keys.
GVariant* DbusMenuModel::properties(std::int32_t id, const std::vector<std::string>& names) const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    auto put = [&](const char* name, GVariant* value) {
        if (wanted(names, name)) {
            g_variant_builder_add(&b, "{sv}", name, value);
        } else {
            // A value that was not asked for is still floating, so sinking it and dropping the
            // reference frees it.
            g_variant_unref(g_variant_ref_sink(value));
        }
    };
    const MenuEntry* e = entry(id);
    if (!e) {
        put("children-display", g_variant_new_string("submenu"));
        return g_variant_builder_end(&b);
    }
    if (e->kind == EntryKind::Separator) {
        put("type", g_variant_new_string("separator"));
        return g_variant_builder_end(&b);
    }
    put("label", g_variant_new_string(dbusmenu_label(e->label).c_str()));
    put("enabled", g_variant_new_boolean(e->enabled));
    if (e->kind == EntryKind::Check) {
        put("toggle-type", g_variant_new_string("checkmark"));
        put("toggle-state", g_variant_new_int32(e->checked ? 1 : 0));
    }
    if (e->kind == EntryKind::Submenu) put("children-display", g_variant_new_string("submenu"));
    // The shortcut is a list of key combinations holding exactly one combination, e.g.
    // [["Control", "Shift", "R"]].
    if (const auto keys = dbusmenu_shortcut(e->accelerator); !keys.empty()) {
        GVariantBuilder combo;
        g_variant_builder_init(&combo, G_VARIANT_TYPE("as"));
        for (const auto& key : keys) g_variant_builder_add(&combo, "s", key.c_str());
        GVariantBuilder all;
        g_variant_builder_init(&all, G_VARIANT_TYPE("aas"));
        g_variant_builder_add_value(&all, g_variant_builder_end(&combo));
        put("shortcut", g_variant_builder_end(&all));
    }
    return g_variant_builder_end(&b);
}

// Builds the full map and reads its keys back, so the names always agree with properties. Sinking
// takes ownership of the floating map so it can be released here.
std::vector<std::string> DbusMenuModel::property_names(std::int32_t id) const {
    std::vector<std::string> names;
    GVariant* props = g_variant_ref_sink(properties(id, {}));
    GVariantIter iter;
    g_variant_iter_init(&iter, props);
    const char* name = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
        names.emplace_back(name);
        g_variant_unref(value);
    }
    g_variant_unref(props);
    return names;
}

// id must satisfy has(), since it indexes nodes_ unchecked. A negative depth is passed down
// unchanged and means every level; a positive one drops by one per level. With depth 1 the direct
// children come back with empty child lists, and with depth 0 no children come back. g_variant_new
// consumes the floating properties and child layouts.
GVariant* DbusMenuModel::layout(std::int32_t id, int depth, const std::vector<std::string>& names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (depth != 0) {
        for (std::int32_t child : nodes_[id].children) {
            g_variant_builder_add(&children, "v", layout(child, depth < 0 ? depth : depth - 1, names));
        }
    }
    return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
}

}  // namespace platform::status_item
