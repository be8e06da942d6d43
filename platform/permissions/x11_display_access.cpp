// Screen capture on X11: reading the root window, and the shareable-content listing with a deadline.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/capture/shareable_content.h"
#include "platform/permissions/access.h"
#include "platform/x11/connection.h"
#include "platform/x11/xlib.h"

namespace platform::permissions {
namespace {

// One probe at a time: a probe past its deadline is left to finish, and holds this until it does.
struct ProbeSlot {
    std::mutex mutex;
    std::condition_variable done;
    bool running = false;
};

ProbeSlot& slot() {
    static ProbeSlot instance;
    return instance;
}

}  // namespace

bool display_readable() {
    auto connection = platform::x11::Connection::open();
    if (!connection) return false;
    Display* display = connection->display();
    platform::x11::ErrorTrap trap(*connection);
    XImage* pixel = XGetImage(display, DefaultRootWindow(display), 0, 0, 1, 1, AllPlanes, ZPixmap);
    const bool read = pixel != nullptr && trap.check("read root pixel").has_value();
    if (pixel) XDestroyImage(pixel);
    return read;
}

base::Status list_shareable_content(std::chrono::milliseconds deadline) {
    auto& probe = slot();
    struct Outcome {
        bool finished = false;
        base::Status status;
    };
    auto outcome = std::make_shared<Outcome>();
    {
        std::lock_guard lock(probe.mutex);
        if (probe.running) return base::fail("shareable content probe still running");
        probe.running = true;
    }
    // The thread owns its outcome with the waiter; when the waiter gives up it finishes alone and
    // frees the slot. Detached on purpose: a hung X request cannot be interrupted or joined.
    std::thread([outcome, &probe] {
        base::Status status;
        if (auto content = platform::capture::shareable_content(); !content)
            status = std::unexpected(content.error());
        else if (content->displays.empty())
            status = base::fail("NoShareableContent: no display to share");
        std::lock_guard lock(probe.mutex);
        outcome->status = std::move(status);
        outcome->finished = true;
        probe.running = false;
        probe.done.notify_all();
    }).detach();
    std::unique_lock lock(probe.mutex);
    if (!probe.done.wait_for(lock, deadline, [&] { return outcome->finished; }))
        return base::fail("shareable content probe timed out");
    return outcome->status;
}

}  // namespace platform::permissions
