#include "platform/capture/x11_exact_reads.h"

#include "platform/x11/connection.h"

namespace platform::capture {

ServerHold::ServerHold(::Display* display) : gate_(x11::server_hold_gate()), display_(display) {
    XGrabServer(display_);
    // Every event the server sent before the hold is in our queue after this.
    XSync(display_, False);
}

ServerHold::~ServerHold() {
    XUngrabServer(display_);
    XFlush(display_);
}

}  // namespace platform::capture
