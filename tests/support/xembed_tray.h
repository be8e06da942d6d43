// An XEmbed system tray for tests (`trayer`, started on the session's display) and the X
// queries and synthetic input (XTest) the tests of docked icons use. Own X connection.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/result.h"

namespace testing_support {

class XembedTray {
public:
    // Starts trayer and waits until it owns the tray selection of screen 0.
    static base::Result<std::unique_ptr<XembedTray>> start();
    // The tray another program runs (a window manager's own), once it owns that selection (20 s at
    // most); nothing is started.
    static base::Result<std::unique_ptr<XembedTray>> attach();
    ~XembedTray();

    // The window whose name (WM_NAME) is `name`, anywhere in the tree.
    std::optional<unsigned long> find_window(const std::string& name);
    unsigned long parent_of(unsigned long window);
    unsigned long root() const;
    // Windows anywhere in the tree that carry _XEMBED_INFO (docked icons, and icons waiting for a
    // tray), in tree order.
    std::vector<unsigned long> embed_clients();
    // True when the window carries _XEMBED_INFO with the "mapped" flag.
    bool wants_mapping(unsigned long window);
    // The window's centre on the screen.
    struct Point {
        int x = 0;
        int y = 0;
    };
    Point centre_of(unsigned long window);
    // XTest: moves the pointer; presses and releases a button where the pointer is; a key.
    void move_pointer(Point to);
    void click(unsigned button);
    // Half a click: the button goes down (or up) and stays so.
    void press_button(unsigned button, bool down);
    void press_key(const char* keysym_name);
    // The colour (0xRRGGBB) the screen shows at a point.
    unsigned long screen_colour(Point at);
    // Mapped override-redirect children of the root (popup menus among them).
    int mapped_popups();
    struct Rect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool menu = false;  // its _NET_WM_WINDOW_TYPE is a popup menu's (not a tooltip's)
    };
    // Their places on the screen, bottom to top.
    std::vector<Rect> popups();
    // The screen's colours (0xRRGGBB) in the rectangle, rows top to bottom; empty when it cannot be read.
    std::vector<unsigned long> grab(Rect area);

    struct State;

private:
    explicit XembedTray(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace testing_support
