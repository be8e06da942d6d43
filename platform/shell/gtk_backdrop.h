// See-through windows on GTK under X11. With a compositing manager a transparent window has an
// alpha visual and the desktop shows live through whatever its page leaves clear. Without one the
// X server has nothing to blend with: an alpha visual shows its clear pixels black, and black is
// all it shows until the page's first paint. Such a window gets the screen's own visual instead
// and, taken just before each time it maps, a still picture of the screen under it, painted below
// its page: the page's translucent parts tint that picture, and before its first paint the window
// shows the desktop it covers rather than a black rectangle.
#pragma once

#include <gtk/gtk.h>

namespace platform::shell {

// Sets up a transparent window before it is realised: the alpha visual when the screen is
// composited, else the still picture below its children.
void make_see_through(GtkWindow* window);

// Takes the still picture of the screen where the window is about to map; a window that is
// already shown, composited or not transparent is left alone. Where a window hidden in the same
// main-loop step held a still picture of all of that place (a sheet taking over from the one
// before it on the same display), that picture is copied instead of reading the screen again.
// A window the window manager places also gets the picture as its X background, which a move
// inside the manager's frame before the first paint carries along unharmed.
void take_backdrop(GtkWindow* window, bool placed_by_window_manager);

// The window is about to be hidden: its still picture, if any, stays on offer to windows mapped
// in the same main-loop step.
void hand_on_backdrop(GtkWindow* window);

}  // namespace platform::shell
