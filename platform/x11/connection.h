// The X connection every X11 back-end shares: one owned connection to the server, and a scoped
// trap that turns X errors into failure values where Xlib's default handlers would exit the
// process.
//
// This header does not include Xlib (whose macros, Status among them, clash with the project's
// names); implementation files include platform/x11/xlib.h after the project headers.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/result.h"

struct _XDisplay;  // Xlib's Display

namespace platform::x11 {

// Held shared by a thread while it holds the server (XGrabServer), and exclusively by
// Connection::open around XOpenDisplay. XOpenDisplay keeps Xlib's process-wide lock while it waits
// for the server, and a held server answers no new client; the holder itself takes that lock in
// many calls (extension look-ups such as XRenderFindDisplay). So a connection never opens while
// the server is held, and a hold never starts while one opens.
std::shared_mutex& server_hold_gate();

// One connection to an X server, closed when the object goes. A connection is used by one thread
// at a time; open one per thread (or per call) rather than sharing it.
class Connection {
public:
    // Connects to the display named `name`, or to $DISPLAY when `name` is empty. Fails with
    // "open X display: cannot connect to \":7\"".
    static base::Result<Connection> open(std::string_view name = {});

    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    _XDisplay* display() const;
    // True once the server went away (it closed or was killed): every later request on this
    // connection does nothing and every ErrorTrap::check fails.
    bool lost() const;

private:
    struct State;
    explicit Connection(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// While a trap lives, X errors raised on its connection by requests of this thread are recorded
// instead of reaching the process-wide handler. Traps nest; the innermost one records.
//
//     ErrorTrap trap(connection);
//     XRRGetMonitors(...);
//     if (auto ok = trap.check("list monitors"); !ok) return std::unexpected(ok.error());
//
// An error on one of our connections outside any trap is handed to base::report_platform_error
// (domain "X11"; printed to stderr when nothing takes it) and otherwise ignored; errors on connections opened by others (GTK) go to the handler that was there before.
class ErrorTrap {
public:
    explicit ErrorTrap(const Connection& connection);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits until the server has handled every request sent so far, then answers the first
    // error recorded since the trap was made (or since the last failing check) as
    // "<what>: BadWindow (invalid Window parameter), request 20.0", or
    // "<what>: X server connection lost".
    base::Status check(std::string_view what);

    // Like check, without the round trip: answers what has been recorded so far. Right after a
    // request that waits for its reply (XGetWindowAttributes, XGetWindowProperty, ...) that
    // request's own error has arrived, so a loop over windows that may vanish can skip the
    // vanished one without a sync per window.
    base::Status take(std::string_view what);

private:
    friend struct TrapAccess;
    _XDisplay* display_;
    const Connection* connection_;
    ErrorTrap* outer_;
    int error_code_ = 0;  // 0: no error recorded
    int request_code_ = 0;
    int minor_code_ = 0;
};

}  // namespace platform::x11
