// Events for every move of the pointer and every change of its image, so that a capture which
// waits for the server's events instead of asking every frame still sees the pointer move. For
// the X11 capture back-ends.
#pragma once

#include "platform/x11/connection.h"

namespace platform::x11 {

// Has the server send `connection` an event whenever a pointer device moves (XInput 2 raw
// motion, whichever window the pointer is over and whoever grabbed it) and whenever the cursor's
// image changes (XFixes). A warp moves the pointer without either: a capture that waits still
// looks now and then. The events go to the connection's queue, which WindowStack drains and
// counts. False when the server lacks either extension.
bool watch_pointer(const Connection& connection);

}  // namespace platform::x11
