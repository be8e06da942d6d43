// Pointer activity over status items and choices in their menus, handed to one process-wide
// handler each. An event sent while no handler is set is dropped: nothing in the program reads
// past events, and a queue without a reader would only grow.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "glimbar/tray_icon_id.h"

namespace glimbar {

enum class TrayMouseButton { Left, Right, Middle };
enum class TrayMouseButtonState { Up, Down };

// Physical pixels, origin at the top left of the screen.
struct TrayPosition {
    double x = 0;
    double y = 0;
};
struct TraySize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// The item's area; zeros where the desktop does not tell it.
struct TrayRect {
    TraySize size;
    TrayPosition position;
};

struct Click {
    TrayIconId id;
    TrayPosition position;
    TrayRect rect;
    TrayMouseButton button = TrayMouseButton::Left;
    TrayMouseButtonState button_state = TrayMouseButtonState::Up;
};
// Never produced by the back-ends of this library; kept so every handler sees the full set.
struct DoubleClick {
    TrayIconId id;
    TrayPosition position;
    TrayRect rect;
};
struct Enter {
    TrayIconId id;
    TrayPosition position;
    TrayRect rect;
};
struct Move {
    TrayIconId id;
    TrayPosition position;
    TrayRect rect;
};
struct Leave {
    TrayIconId id;
    TrayPosition position;
    TrayRect rect;
};

struct TrayIconEvent {
    using Handler = std::function<void(const TrayIconEvent&)>;
    std::variant<Click, DoubleClick, Enter, Move, Leave> value;

    const TrayIconId& id() const;
    // Installs (or, with none, removes) the one handler; the previous one is dropped.
    static void set_event_handler(std::optional<Handler> handler);
    // Calls the handler on this thread; without a handler the event is dropped.
    static void send(const TrayIconEvent& event);
};

// A menu entry was chosen: its id.
struct MenuEvent {
    using Handler = std::function<void(const MenuEvent&)>;
    std::string id;

    static void set_event_handler(std::optional<Handler> handler);
    static void send(const MenuEvent& event);
};

}  // namespace glimbar
