/*
 * Keeps one handler for tray icon events and one for menu events, each in a function-local
 * HandlerSlot; set_event_handler installs or clears it and send calls it. Each slot keeps the
 * handler behind a shared pointer swapped under a mutex, and send copies that pointer before
 * calling, so a running handler may replace itself.
 */
#include "glimbar/event.h"

#include <memory>
#include <mutex>

namespace glimbar {
namespace {

// The handler is called outside the lock, so a handler may replace itself.
template <class Event>
class HandlerSlot {
public:
    using Handler = std::function<void(const Event&)>;

    void set(std::optional<Handler> handler) {
        std::shared_ptr<const Handler> next;
        // An empty std::function counts as no handler.
        if (handler && *handler) next = std::make_shared<const Handler>(std::move(*handler));
        std::lock_guard lock(mutex_);
        // The old handler leaves in next and is destroyed after the lock is released, since lock
        // is declared later and ends first.
        handler_.swap(next);
    }

    void send(const Event& event) {
        std::shared_ptr<const Handler> current;
        {
            std::lock_guard lock(mutex_);
            current = handler_;
        }
        if (current) (*current)(event);
    }

private:
    std::mutex mutex_;
    std::shared_ptr<const Handler> handler_;
};

HandlerSlot<TrayIconEvent>& tray_handler() {
    static HandlerSlot<TrayIconEvent> slot;
    return slot;
}

HandlerSlot<MenuEvent>& menu_handler() {
    static HandlerSlot<MenuEvent> slot;
    return slot;
}

}  // namespace

const TrayIconId& TrayIconEvent::id() const {
    return std::visit([](const auto& e) -> const TrayIconId& { return e.id; }, value);
}

void TrayIconEvent::set_event_handler(std::optional<Handler> handler) {
    tray_handler().set(std::move(handler));
}

void TrayIconEvent::send(const TrayIconEvent& event) { tray_handler().send(event); }

void MenuEvent::set_event_handler(std::optional<Handler> handler) { menu_handler().set(std::move(handler)); }

void MenuEvent::send(const MenuEvent& event) { menu_handler().send(event); }

}  // namespace glimbar
