#include "platform/x11/pointer_watch.h"

#include "platform/x11/xlib.h"

namespace platform::x11 {

bool watch_pointer(const Connection& connection) {
    ::Display* display = connection.display();
    const ::Window root = DefaultRootWindow(display);
    int opcode = 0, event_base = 0, error_base = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event_base, &error_base)) return false;
    // Raw events reach the root's listeners during grabs from version 2.1 on; the server
    // treats a client by the version it announces.
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || (major == 2 && minor < 1)) return false;
    if (!XFixesQueryExtension(display, &event_base, &error_base)) return false;
    unsigned char mask[XIMaskLen(XI_RawMotion)] = {};
    XISetMask(mask, XI_RawMotion);
    XIEventMask events{XIAllMasterDevices, int(sizeof mask), mask};
    ErrorTrap trap(connection);
    XISelectEvents(display, root, &events, 1);
    XFixesSelectCursorInput(display, root, XFixesDisplayCursorNotifyMask);
    return trap.check("watch the pointer").has_value();
}

}  // namespace platform::x11
