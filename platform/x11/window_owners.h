// Whose "not shared" marks count: only those on windows made by the process that records (and by
// the process it records for, the recorder tool's parent). Any client may set a property on any
// window, so the mark alone would let another program make a window vanish from a recording. The
// server knows which client made a window (the client bits of its id) and, for a local client,
// that client's process (X-Resource's client ids, from the socket's peer credentials). For the
// X11 capture back-ends (Xlib types).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/x11/connection.h"
#include "platform/x11/xlib.h"

namespace platform::x11 {

// Also honours the marks on the windows of `process` (the recorder tool names its parent, the
// program that shows the windows it leaves out). Process-wide; 0 honours this process alone.
// Takes effect for the WindowOwners made after it: call it before the first capture starts.
void honour_marks_of(pid_t process);

// The processes whose windows' marks count: this one, and the one named by honour_marks_of.
std::vector<pid_t> honoured_processes();

// Answers whether a window was made by one of the honoured processes, asking the server once per
// client (the answer is kept by the client's id base until a window of that client is destroyed,
// which happens to all of them when the client leaves and its base may be given to a new one).
// A window whose owner the server cannot name (no X-Resource 1.2, a remote client without a
// process id) is not honoured. One per connection, on the connection's thread.
class WindowOwners {
public:
    explicit WindowOwners(const Connection& connection);

    // Whether `window`'s mark counts. A window that no longer exists answers false (its client
    // may already be another).
    bool honoured(::Window window);
    // A window went away: its client's answer is asked again next time.
    void forget(::Window window);

private:
    std::optional<bool> ask(::Window window);

    const Connection* connection_;
    std::optional<bool> usable_;  // the server has X-Resource 1.2 (client ids); asked once
    uint32_t resource_mask_ = 0;  // the bits of an id that are the client's own; 0: not known yet
    std::vector<pid_t> processes_;
    std::unordered_map<uint32_t, bool> by_base_;  // client id base -> honoured
};

}  // namespace platform::x11
