/*
 * Builds GTK popup menus from menu entries: make_menu appends one widget per entry, and make_item
 * recurses into submenus. Each activatable item keeps a copy of its entry id on the widget, and
 * its activate signal goes to on_activate, which passes that id to the chosen callback given at
 * build time. Accelerators are parsed with dbusmenu_shortcut and are only displayed on the label.
 * gtk_menu_labels builds a menu without a callback and reads back what its top-level labels would
 * show.
 */
#include "platform/status_item/gtk_menu.h"

#include <gtk/gtk.h>

#include "platform/status_item/dbusmenu_model.h"

namespace platform::status_item {
namespace {

constexpr const char* kEntryKey = "mivor-status-item-entry";

// Every key but the last is a modifier, and names other than the four handled ones are ignored.
// The last key is looked up as a keysym name, so "R" gives the R keysym, and a name GDK does not
// know leaves the label without an accelerator. The accelerator is only displayed here; no key
// binding is installed.
void set_accelerator(GtkWidget* item, const std::string& accelerator) {
    const auto keys = dbusmenu_shortcut(accelerator);
    if (keys.empty()) return;
    guint mods = 0;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        if (keys[i] == "Control") mods |= GDK_CONTROL_MASK;
        if (keys[i] == "Shift") mods |= GDK_SHIFT_MASK;
        if (keys[i] == "Alt") mods |= GDK_MOD1_MASK;
        if (keys[i] == "Super") mods |= GDK_SUPER_MASK;
    }
    guint key = gdk_keyval_from_name(keys.back().c_str());
    if (key == GDK_KEY_VoidSymbol || key == 0) return;
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
    if (GTK_IS_ACCEL_LABEL(label)) {
        // The lower-case keysym is shown, so "R" and "r" display alike, with Shift only when the
        // accelerator names it.
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), gdk_keyval_to_lower(key), GdkModifierType(mods));
    }
}

// A null pointer, an empty function and an item without a stored id are all skipped;
// gtk_menu_labels builds its menu with a null pointer.
void on_activate(GtkMenuItem* item, gpointer chosen_ptr) {
    const auto* chosen = static_cast<const std::function<void(const std::string&)>*>(chosen_ptr);
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kEntryKey));
    if (chosen && *chosen && id) (*chosen)(id);
}

// Declared ahead because make_menu and make_item call each other for submenus.
GtkWidget* make_item(const MenuEntry& entry, const std::function<void(const std::string&)>* chosen);

GtkWidget* make_menu(const MenuEntries& entries, const std::function<void(const std::string&)>* chosen) {
    GtkWidget* menu = gtk_menu_new();
    for (const MenuEntry& entry : entries) gtk_menu_shell_append(GTK_MENU_SHELL(menu), make_item(entry, chosen));
    return menu;
}

GtkWidget* make_item(const MenuEntry& entry, const std::function<void(const std::string&)>* chosen) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
    case EntryKind::Separator:
        item = gtk_separator_menu_item_new();
        break;
    case EntryKind::Check:
        // with_label: the text is taken as is, never as markup or a mnemonic.
        item = gtk_check_menu_item_new_with_label(entry.label.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
        break;
    case EntryKind::Item:
    case EntryKind::Submenu:
        item = gtk_menu_item_new_with_label(entry.label.c_str());
        break;
    }
    // A submenu item gets a child menu but no id and no activate handler, and a separator gets
    // neither. Every item takes its enabled state and is shown, since a popup lists only visible
    // children.
    if (entry.kind == EntryKind::Submenu) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), make_menu(entry.children, chosen));
    } else if (entry.kind != EntryKind::Separator) {
        // The id is copied with g_strdup and freed together with the widget, so it does not depend
        // on the entries staying alive.
        g_object_set_data_full(G_OBJECT(item), kEntryKey, g_strdup(entry.id.c_str()), g_free);
        // chosen is stored as raw signal data and read on every activation, hence the rule that it
        // outlive the menu.
        g_signal_connect(item, "activate", G_CALLBACK(on_activate), const_cast<void*>(static_cast<const void*>(chosen)));
        set_accelerator(item, entry.accelerator);
    }
    gtk_widget_set_sensitive(item, entry.enabled);
    gtk_widget_show(item);
    return item;
}

}  // namespace

// gtk_menu_new returns a floating reference; sinking it makes the caller the owner until
// destroy_gtk_menu.
void* build_gtk_menu(const MenuEntries& entries, const std::function<void(const std::string&)>* chosen) {
    GtkWidget* menu = make_menu(entries, chosen);
    g_object_ref_sink(menu);
    return menu;
}

// Destroys the widget tree first, then drops the reference taken in build_gtk_menu. A null menu is
// ignored.
void destroy_gtk_menu(void* menu) {
    if (!menu) return;
    gtk_widget_destroy(GTK_WIDGET(menu));
    g_object_unref(menu);
}

// Returns an empty list when GTK cannot initialize, for example without a display. Only top-level
// items are read, and separators have no label child, so they are skipped.
std::vector<ShownLabel> gtk_menu_labels(const MenuEntries& entries) {
    std::vector<ShownLabel> shown;
    if (!gtk_init_check(nullptr, nullptr)) return shown;
    void* menu = build_gtk_menu(entries, nullptr);
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* node = children; node; node = node->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(node->data));
        if (!GTK_IS_LABEL(child)) continue;
        ShownLabel label{.text = gtk_label_get_text(GTK_LABEL(child)),
                         .markup = bool(gtk_label_get_use_markup(GTK_LABEL(child))),
                         .mnemonic = bool(gtk_label_get_use_underline(GTK_LABEL(child)))};
        if (GTK_IS_ACCEL_LABEL(child)) {
            guint key = 0;
            GdkModifierType mods{};
            gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &key, &mods);
            // An item without an accelerator reports key 0 and keeps an empty string.
            if (key != 0) {
                gchar* text = gtk_accelerator_get_label(key, mods);
                label.accelerator = text;
                g_free(text);
            }
        }
        shown.push_back(std::move(label));
    }
    g_list_free(children);
    destroy_gtk_menu(menu);
    return shown;
}

}  // namespace platform::status_item
