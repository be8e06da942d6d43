// Reads that show the windows exactly as listed: a read is made again when the windows changed
// between its listing and its reply, and after kUnheldAttempts such reads once more with the
// server held, so no frame shows a marked window shown, moved or hidden meanwhile; and reads with
// X errors trapped, tried again on a fresh listing. For the X11 frame grabber.
#pragma once

#include <optional>
#include <shared_mutex>
#include <string>

#include "base/result.h"
#include "platform/capture/frame_grabber.h"
#include "platform/x11/connection.h"
#include "platform/x11/window_stack.h"
#include "platform/x11/xlib.h"

namespace platform::capture {

// Reads whose windows changed while they were read before the server is held for one.
constexpr int kUnheldAttempts = 2;

// Holds the server for one read: no other client's request runs until it goes, so the windows
// cannot change between their listing and the read.
class ServerHold {
public:
    explicit ServerHold(::Display* display);
    ~ServerHold();
    ServerHold(const ServerHold&) = delete;
    ServerHold& operator=(const ServerHold&) = delete;

private:
    std::shared_lock<std::shared_mutex> gate_;  // no connection opens while the server is held
    ::Display* display_;
};

// Runs `once` (which lists the windows of `stack` and reads) until the windows stayed as listed
// from before its first request to after its reply; after kUnheldAttempts reads that saw a
// change, once more with the server held. A failed read ends it. Answers the last read.
template <class Once>
auto read_exactly(::Display* display, x11::WindowStack& stack, Once&& once) -> decltype(once()) {
    for (int attempt = 0;; ++attempt) {
        std::optional<ServerHold> hold;
        if (attempt == kUnheldAttempts) hold.emplace(display);
        auto read = once();
        if (!read || hold || !stack.changed()) return read;
    }
}

// read_exactly for a read that answers whether the picture changed: it did when any of its reads
// saw a change (a read that saw the windows change is made again in full, the new listing
// starting a new generation).
template <class Once>
base::Result<bool> read_changes_exactly(::Display* display, x11::WindowStack& stack, Once&& once) {
    bool changed = false;
    auto read = read_exactly(display, stack, [&] {
        auto one = once();
        if (one) changed |= *one;
        return one;
    });
    if (!read) return read;
    return changed;
}

// Runs one grab (`what`: its text for failures) with X errors trapped. A window that goes away
// halfway fails the grab with an X error; the grab is then tried once more on a fresh listing of
// the windows. A grab whose every request is followed by one with a reply (`answered`) has had
// all its errors by then: no round trip is added to collect them.
template <class Grab>
auto with_errors_trapped(const x11::Connection& connection, x11::WindowStack& stack, const std::string& what,
                         PixelSize output, Grab&& grab, bool answered = false) -> decltype(grab()) {
    if (output.width == 0 || output.height == 0) return base::fail(what, ": empty output size");
    decltype(grab()) result = base::fail(what, ": not grabbed");
    for (int attempt = 0; attempt < 2; ++attempt) {
        x11::ErrorTrap trap(connection);
        result = grab();
        if (auto ok = answered ? trap.take(what) : trap.check(what); !ok)
            result = std::unexpected(ok.error());
        else if (!result)
            result = base::fail(what, ": ", result.error());
        if (result || connection.lost()) break;
        stack.invalidate();
    }
    return result;
}

}  // namespace platform::capture
