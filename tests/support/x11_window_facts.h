// Top-level windows as the X server sees them, for the shell's window tests: the root's children,
// or, where a window manager put a window in a frame of its own, the client inside that frame
// (with its place on the screen, not in the frame).
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace testing_x11 {

// A top-level window: the client, and the root's child that holds it (its frame under a
// reparenting window manager, the client itself without one). Root order, bottom to top.
struct TopLevel {
    unsigned long client = 0;
    unsigned long frame = 0;
};
std::vector<TopLevel> top_levels(Display* display);

// Held by a test while it opens an X connection and by the shell harness while GTK starts.
// XOpenDisplay holds libX11's process-wide lock until the server has answered, and GTK grabs the
// server while it starts (its XSETTINGS check) and then asks for that lock: a test thread
// connecting at that moment waits for the grab, GTK waits for the lock, and both hang.
std::mutex& connecting();

struct WindowFacts {
    bool found = false;
    int x = 0, y = 0, width = 0, height = 0, depth = 0;
    std::vector<std::string> net_wm_state;  // atom names, sorted
    long motif_decorations = -1;            // -1 when the hints leave decorations alone
    int input_rectangles = -1;              // of the input shape
    bool mapped = false;
    double opacity = 1;                     // _NET_WM_WINDOW_OPACITY; 1 when the window sets none
    std::vector<std::string> window_type;   // _NET_WM_WINDOW_TYPE atom names
    bool not_shared = false;                // marked to be left out of captures
    std::vector<unsigned long> icon;        // _NET_WM_ICON: width, height, ARGB pixels, …
};

// The top-level window titled `title`, or found == false.
WindowFacts read_window(const std::string& title);
// Every top-level window titled `title`, bottom to top.
std::vector<WindowFacts> read_windows(const std::string& title);
// How many top-level windows are titled `title`.
int count_windows(const std::string& title);
// Polls (25 ms, 5 s at most) until the window exists and `ready` holds; answers the last reading.
WindowFacts wait_for_window(const std::string& title, const std::function<bool(const WindowFacts&)>& ready);
void warp_pointer(int x, int y);
// What a window manager sends when the user closes the window (WM_DELETE_WINDOW).
void request_close(const std::string& title);
// What a window's minimise button asks of the window manager (WM_CHANGE_STATE to iconic).
void minimize_window(const std::string& title);
// Gives the window the keyboard focus, as a window manager would on a click.
void focus_window(const std::string& title);
// Sends the window a _NET_WM_PING, as a window manager does to learn whether a program still runs
// its event loop, and answers whether the pong came back within the limit.
bool answers_ping(const std::string& title, std::chrono::milliseconds limit);

// Connections to the X server that do nothing, holding client slots: made until the server takes
// no more, then some let go, so that exactly that many slots are free (others' clients aside).
class IdleClients {
public:
    IdleClients();
    ~IdleClients();
    IdleClients(const IdleClients&) = delete;
    IdleClients& operator=(const IdleClients&) = delete;
    std::size_t held() const { return displays_.size(); }
    // Closes `count` of them (all when fewer are held).
    void release(std::size_t count);

private:
    std::vector<Display*> displays_;
};

// Titles of the mapped top-level windows, bottom to top (the server's stacking order).
std::vector<std::string> stacking_order();
// Title of the top-level window holding the keyboard focus; "" when none does.
std::string focused_title();

}  // namespace testing_x11
