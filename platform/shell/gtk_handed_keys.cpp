// Keys handed to a window as GDK key events of its own, taking the same way as typed ones: held
// with its input until its page can act, then through the window to the page.
#include <glib.h>

#include <array>
#include <memory>
#include <utility>

#include "platform/shell/gtk_internal.h"
#include "platform/shell/handed_keys.h"

namespace platform::shell {
namespace {

// The keysym of a key as a page names it; 0 for one no keyboard types alone.
guint keyval_of(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, guint>, 14> named{{
        {"Enter", GDK_KEY_Return}, {"Escape", GDK_KEY_Escape}, {"Tab", GDK_KEY_Tab},
        {"Backspace", GDK_KEY_BackSpace}, {"Delete", GDK_KEY_Delete}, {"ArrowUp", GDK_KEY_Up},
        {"ArrowDown", GDK_KEY_Down}, {"ArrowLeft", GDK_KEY_Left}, {"ArrowRight", GDK_KEY_Right},
        {"Home", GDK_KEY_Home}, {"End", GDK_KEY_End}, {"PageUp", GDK_KEY_Page_Up},
        {"PageDown", GDK_KEY_Page_Down}, {" ", GDK_KEY_space},
    }};
    for (const auto& [name, keyval] : named)
        if (name == key) return keyval;
    // One character: its own keysym.
    const char* end = nullptr;
    if (key.empty() || !g_utf8_validate(key.data(), gssize(key.size()), &end)) return 0;
    const char* text = key.data();
    if (g_utf8_next_char(text) != text + key.size()) return 0;
    return gdk_unicode_to_keyval(g_utf8_get_char(text));
}

using OwnedEvent = std::unique_ptr<GdkEvent, void (*)(GdkEvent*)>;

// A key event on the window as the keyboard would give it: the key that types the keysym, with
// Shift when it is on that key's shifted level.
OwnedEvent key_event(GdkEventType type, GdkWindow* window, guint keyval) {
    OwnedEvent event(gdk_event_new(type), gdk_event_free);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    GdkDisplay* display = gdk_window_get_display(window);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0) {
        event->key.hardware_keycode = guint16(keys[0].keycode);
        event->key.group = guint8(keys[0].group);
        if (keys[0].level == 1) event->key.state = GDK_SHIFT_MASK;
    }
    g_free(keys);
    gdk_event_set_device(event.get(), gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    return event;
}

}  // namespace

bool hand_on(Core& core, WindowId to, const GdkEvent* event) {
    ShellWindow* target = core.find(to);
    GdkWindow* gdk = target && !target->closing ? gtk_widget_get_window(GTK_WIDGET(target->window)) : nullptr;
    if (!gdk) return false;
    OwnedEvent copy(gdk_event_copy(event), gdk_event_free);
    if (copy->key.window) g_object_unref(copy->key.window);
    copy->key.window = GDK_WINDOW(g_object_ref(gdk));
    take_input(*target, std::move(copy));
    return true;
}

void send_keys_on(const App& app, WindowId from, std::optional<WindowId> to) {
    app.core()->assert_main_thread();
    if (ShellWindow* window = app.core()->find(from)) window->keys_go_to = to;
}

bool hand_key(const App& app, WindowId id, std::string_view key) {
    app.core()->assert_main_thread();
    ShellWindow* window = app.core()->find(id);
    if (!window || window->closing) return false;
    const guint keyval = keyval_of(key);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window->window));
    if (keyval == 0 || !gdk) return false;
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) take_input(*window, key_event(type, gdk, keyval));
    return true;
}

}  // namespace platform::shell
