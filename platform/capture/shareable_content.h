// What can be recorded: the displays and windows of the desktop, in the terms the recorder uses.
// Back-end: x11_shareable_content.cpp (XRandR monitors, the X server's top-level windows).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform::capture {

// One monitor of the desktop. Frames are in the desktop's global coordinates (the origin is the
// top-left corner of the X screen). Sizes are in points; on this platform a point is a pixel, so
// pixel_width/pixel_height equal width/height.
struct Display {
    uint32_t id = 0;  // non-zero, stable while the display server runs
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pixel_width = 0;
    uint32_t pixel_height = 0;
    bool primary = false;
    std::string name;  // the monitor's name ("DP-1", "screen", or one set by xrandr --setmonitor)

    friend bool operator==(const Display&, const Display&) = default;
};

// A rectangle in the desktop's global coordinates, in points.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// The program a window belongs to, as the window names it.
struct Application {
    std::string name;        // WM_CLASS class ("Firefox", "XTerm"); "" when unnamed
    std::string identifier;  // WM_CLASS instance ("org.gnome.Nautilus", "xterm"); "" when unnamed
    std::optional<uint32_t> pid;  // _NET_WM_PID

    friend bool operator==(const Application&, const Application&) = default;
};

// Stacking layers: 0 holds ordinary application windows; the rest belong to the desktop itself.
inline constexpr int32_t kDesktopLayer = -1;      // the desktop (icons, wallpaper) window
inline constexpr int32_t kNormalLayer = 0;
inline constexpr int32_t kDockLayer = 20;         // panels and docks
inline constexpr int32_t kNotificationLayer = 25;
inline constexpr int32_t kPopupLayer = 101;       // menus, tooltips, override-redirect windows

// One top-level window: the application's window (inside its window-manager frame, if any).
struct Window {
    uint32_t id = 0;      // the application window's X id, as the toolkit that made it knows it
    std::string title;    // _NET_WM_NAME, else WM_NAME, as valid UTF-8; "" when it has none
    std::optional<Application> application;  // none when the window names no program at all
    Rect frame;           // what a capture of the window shows, frame decorations included
    int32_t layer = kNormalLayer;
    bool on_screen = false;  // mapped and viewable
    bool shared = true;      // false: marked with kSharingNoneProperty by a process whose marks
                             // count (honour_marks_of), left out of captures

    friend bool operator==(const Window&, const Window&) = default;
};

struct ShareableContent {
    std::vector<Display> displays;  // as displays() answers them
    std::vector<Window> windows;    // top of the stack first; off-screen windows included
};

// The active monitors, the primary one first and the others in the server's order. Exactly one
// is primary: when the server names no primary monitor, the first one is.
// Thread-safe: each call uses its own connection to $DISPLAY.
// Fails with "open X display: cannot connect to \":7\"" when there is no display.
base::Result<std::vector<Display>> displays();

// Displays and windows from one connection. Thread-safe, like displays().
base::Result<ShareableContent> shareable_content();

// The X property that marks a window as left out of screen captures (the sharing type "none"):
// a CARDINAL 1 on the application window. Captures of the desktop show what lies under a marked
// window; a capture of the marked window alone is black.
inline constexpr const char* kSharingNoneProperty = "_MIVOR_SHARING_NONE";

// The mark counts only on windows made by this process or by `process` (the recorder tool names
// the program that started it): another program could set it on any window, a video player's
// say, and make that vanish from a recording. The X server tells a window's process; a window
// whose process it cannot tell (no X-Resource, a remote client) counts as shared. Call before the
// first capture starts; 0 leaves this process alone.
void honour_marks_of(pid_t process);

// Marks (shared = false) or unmarks the window `window_id` on $DISPLAY's server. The window must
// exist on the server: a toolkit that just created it flushes its own connection first. Takes
// effect for captures that start after it returns, and within one frame for running captures.
// Thread-safe (own connection). Fails with "set window sharing: BadWindow (...)".
base::Status set_window_shared(uint32_t window_id, bool shared);

}  // namespace platform::capture
