// A StatusNotifierWatcher and host on the session bus, on a connection of its own, for the tests
// of status items: it owns "org.kde.StatusNotifierWatcher", keeps the items that register, notes
// the signals they send, and reads and drives them as a desktop panel would. Its calls are
// asynchronous and wait by running the main context, so an item served on the same thread
// answers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace testing_support {

// One dbusmenu entry as the host reads it from GetLayout.
struct HostMenuItem {
    int id = 0;
    int parent = 0;
    std::string type;         // "separator", or "" for a standard entry
    std::string label;        // as sent (underscores doubled)
    bool enabled = true;
    std::string toggle_type;  // "checkmark" or ""
    int toggle_state = -1;
    std::string children_display;
    std::string shortcut;     // the printed value ([['Control', 'R']]) or ""
};

class StatusNotifierHost {
public:
    // Fails when the bus cannot be reached or the watcher name is taken.
    static base::Result<std::unique_ptr<StatusNotifierHost>> start();
    ~StatusNotifierHost();

    // Services that called RegisterStatusNotifierItem, in order.
    const std::vector<std::string>& items() const;
    // "NewIcon", "NewToolTip", "LayoutUpdated", "ItemsPropertiesUpdated", … as received.
    const std::vector<std::string>& signals_seen() const;
    void clear_signals();

    // A property of the item (org.kde.StatusNotifierItem at /StatusNotifierItem), printed by GLib.
    base::Result<std::string> item_property(const std::string& service, const std::string& name);
    // The raw ARGB32 bytes of the item's first pixmap, with its size.
    struct Pixmap {
        int width = 0;
        int height = 0;
        std::vector<unsigned char> argb;
    };
    base::Result<std::vector<Pixmap>> icon_pixmaps(const std::string& service);
    // Calls a method of the item with two int arguments (Activate, SecondaryActivate, ContextMenu).
    base::Status item_call(const std::string& service, const std::string& method, int x, int y);

    // The menu: where the item says it lives (its Menu property), read whole with GetLayout.
    base::Result<std::vector<HostMenuItem>> menu_layout(const std::string& service);
    // The layout revision GetLayout answered last.
    unsigned last_revision() const;
    // Sends a dbusmenu Event ("clicked", …) to an entry.
    base::Status menu_event(const std::string& service, int id, const std::string& event);
    // Any dbusmenu method, arguments given in GVariant text form ("(1, 'x')"); the reply printed.
    base::Result<std::string> menu_call(const std::string& service, const std::string& method,
                                        const std::string& args_text);

    struct State;

private:
    explicit StatusNotifierHost(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace testing_support
