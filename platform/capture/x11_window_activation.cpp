/*
 * Asks the window manager to activate a window by sending an EWMH _NET_ACTIVE_WINDOW client
 * message to the root window, then raises the window directly. X errors are caught by the trap and
 * reported without ending the call, and a display that cannot be opened makes the call do nothing.
 */
#include "platform/capture/window_activation.h"
#include "platform/x11/connection.h"
#include "platform/x11/xlib.h"

namespace platform::capture {

void activate_window(uint32_t window_id) {
    auto connection = x11::Connection::open();
    if (!connection) return;
    ::Display* display = connection->display();
    x11::ErrorTrap trap(*connection);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_id;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager: the window manager does not second-guess it
    event.xclient.data.l[1] = CurrentTime;
    // A client message meant for the window manager goes to the root window with these masks, so
    // the manager that redirects the root's substructure receives it.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XRaiseWindow(display, window_id);
    (void)trap.check("activate window");
}

}  // namespace platform::capture
