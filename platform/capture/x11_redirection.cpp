#include "platform/capture/x11_redirection.h"

#include <mutex>
#include <utility>
#include <vector>

#include "platform/x11/connection.h"
#include "platform/x11/xlib.h"

namespace platform::capture {

namespace {

// Redirection lasts while the connection that asked for it is open; holding it for the life of
// the process (rather than per grabber) keeps the windows' off-screen contents intact from one
// screenshot to the next, where switching it off and on would lose the covered parts until their
// programs repaint.
class RedirectKeeper {
public:
    base::Status ensure(const std::string& display_name) {
        std::lock_guard lock(mutex_);
        for (auto it = held_.begin(); it != held_.end(); ++it) {
            if (it->name != display_name) continue;
            x11::ErrorTrap trap(it->connection);
            if (trap.check("check redirection").has_value()) return {};
            held_.erase(it);  // that server went away; this is a new one under the same name
            break;
        }
        auto connection = x11::Connection::open(display_name);
        if (!connection) return std::unexpected(connection.error());
        ::Display* display = connection->display();
        int event_base = 0;
        int error_base = 0;
        if (!XCompositeQueryExtension(display, &event_base, &error_base))
            return base::fail("prepare capture: the X server has no Composite extension");
        x11::ErrorTrap trap(*connection);
        XCompositeRedirectSubwindows(display, DefaultRootWindow(display), CompositeRedirectAutomatic);
        if (auto ok = trap.check("prepare capture"); !ok) return ok;
        held_.push_back({display_name, std::move(*connection)});
        return {};
    }

private:
    struct Held {
        std::string name;
        x11::Connection connection;
    };
    std::mutex mutex_;
    std::vector<Held> held_;
};

RedirectKeeper& redirect_keeper() {
    static RedirectKeeper* keeper = new RedirectKeeper;  // never destroyed: held until exit
    return *keeper;
}

}  // namespace

base::Status keep_windows_redirected(const std::string& display_name) {
    return redirect_keeper().ensure(display_name);
}

}  // namespace platform::capture
