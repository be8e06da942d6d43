// The desktop's top-level windows as the X11 capture back-ends read them: the root's children in
// stacking order, the application window inside each (a window manager wraps it in a frame), and
// the properties the recorder reads. For platform/capture/x11_*.cpp only (Xlib types).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/x11/connection.h"
#include "platform/x11/xlib.h"

namespace platform::x11 {

// The atoms the back-ends use, interned in one round trip.
struct Atoms {
    Atom wm_state;
    Atom wm_class;
    Atom net_wm_name;
    Atom utf8_string;
    Atom compound_text;
    Atom net_wm_pid;
    Atom net_wm_window_type;
    Atom type_desktop;
    Atom type_dock;
    Atom type_notification;
    Atom type_tooltip;
    Atom type_popup_menu;
    Atom type_dropdown_menu;
    Atom type_combo;
    Atom type_dnd;
    Atom sharing_none;  // kSharingNoneProperty
    Atom root_pixmap;   // _XROOTPMAP_ID, the wallpaper setters' background pixmap
    Atom setroot_id;    // _XSETROOT_ID, the older setters' pixmap, which compositors also paint
    Atom window_opacity;  // _NET_WM_WINDOW_OPACITY, honoured by compositing managers

    static Atoms intern(::Display* display);
};

struct Property {
    Atom type = None;
    int format = 0;              // 8, 16 or 32
    std::vector<uint8_t> bytes;  // format 8: the bytes; 16 and 32: Xlib's shorts and longs
    unsigned long items = 0;

    // The items of a format-32 property (Xlib hands them out as longs).
    std::vector<unsigned long> longs() const;
};

// The whole property, or none when the window does not have it. A vanished window also answers
// none and leaves its error in the caller's trap.
std::optional<Property> read_property(::Display* display, ::Window window, Atom name);
bool has_property(::Display* display, ::Window window, Atom name);

// Property text as valid UTF-8: UTF8_STRING as it is (ill-formed bytes replaced), STRING as
// Latin-1 unless it already is valid UTF-8 (many programs put UTF-8 there), COMPOUND_TEXT
// through Xlib's converter.
std::string property_text(::Display* display, const Property& property, const Atoms& atoms);

// The parent of `window` (0 for a root), or none where the server could not tell: the window is
// gone, and its error is left in the caller's trap.
std::optional<::Window> parent_of(::Display* display, ::Window window);

// How many parents up top_level_of looks. Window managers hold their clients a few levels below
// the frame; the limit bounds the round trips on deep trees.
constexpr int kTopLevelClimb = 8;

// The root's child that holds `window` (`window` itself when it is one), climbing at most
// kTopLevelClimb parents up; 0 where none was found: `window` is the root or lies deeper, or a
// window on the way went away (its error left in the caller's trap). A round trip per level.
::Window top_level_of(::Display* display, ::Window window);

struct TopLevel {
    ::Window frame = 0;   // the root's child
    ::Window client = 0;  // the application's window: the frame itself without a window manager
    XWindowAttributes attributes{};  // of the frame
    // The windows between the frame and the client, the frame's child first: a manager's own
    // windows holding the client. Empty where the client is the frame or its child.
    std::vector<::Window> holders;
    // A window manager manages it, whatever its frame is (fluxbox and i3 make their frames
    // override-redirect): the client carries WM_STATE, or was found inside the frame otherwise.
    bool managed = false;
};

// The root's children, bottom of the stack first, InputOnly windows left out. A window that goes
// away while it is read is left out. Fails only when the root cannot be read.
//
// The client inside a frame is the window below it that carries WM_STATE. Managers set it as they
// frame a window, but not all of them, and not always before a listing comes: where no window
// carries it and the top-level is no program's own window (it has no WM_CLASS, which every
// toolkit sets on its windows), the client is the window `hosted` answers for the frame (one
// the caller saw put into it; 0: none), else the topmost window below it that a program named
// with WM_CLASS.
base::Result<std::vector<TopLevel>> top_levels(const Connection& connection, const Atoms& atoms,
                                               const std::function<::Window(::Window)>& hosted = {});

}  // namespace platform::x11
