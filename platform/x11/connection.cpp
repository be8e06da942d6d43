#include "platform/x11/connection.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_set>

#include "base/log_text.h"
#include "base/platform_error.h"
#include "platform/x11/xlib.h"

namespace platform::x11 {

namespace {

int on_error(::Display* display, XErrorEvent* event);
int on_io_error(::Display* display);

// Process-wide: the connections this file opened, and the handlers that were installed before
// ours (GTK's, or Xlib's defaults), to which errors on other connections are passed on.
struct Handlers {
    std::unordered_multiset<::Display*>
        ours;  // a multiset: a closed display's address may be
               // reused by another thread's open before we forget it
    XErrorHandler previous_error = nullptr;
    XIOErrorHandler previous_io = nullptr;
};

struct GuardedHandlers {
    std::mutex mutex;
    Handlers data;
};

GuardedHandlers& handlers() {
    static GuardedHandlers instance;
    return instance;
}

// (Re)installs our handlers; something (GTK) may have replaced them since the last time.
void install_handlers() {
    XErrorHandler previous_error = XSetErrorHandler(on_error);
    XIOErrorHandler previous_io = XSetIOErrorHandler(on_io_error);
    auto& h = handlers();
    std::lock_guard lock(h.mutex);
    if (previous_error != on_error) h.data.previous_error = previous_error;
    if (previous_io != on_io_error) h.data.previous_io = previous_io;
}

bool is_ours(::Display* display) {
    auto& h = handlers();
    std::lock_guard lock(h.mutex);
    return h.data.ours.contains(display);
}

thread_local ErrorTrap* innermost_trap = nullptr;
thread_local bool passing_on = false;  // guards against handlers that chain back to us

struct CloseDisplay {
    void operator()(::Display* display) const {
        XCloseDisplay(display);
        auto& h = handlers();
        std::lock_guard lock(h.mutex);
        if (auto it = h.data.ours.find(display); it != h.data.ours.end()) h.data.ours.erase(it);
    }
};

// Xlib calls this instead of exit() after an I/O error on one of our connections; the
// connection then stays unusable, and later requests on it return at once.
void on_connection_lost(::Display*, void* lost) {
    static_cast<std::atomic<bool>*>(lost)->store(true);
}

std::string error_text(::Display* display, int code) {
    char text[256] = {};
    XGetErrorText(display, code, text, sizeof text);
    return text;
}

}  // namespace

struct TrapAccess {
    static bool record(::Display* display, const XErrorEvent& event) {
        for (ErrorTrap* trap = innermost_trap; trap != nullptr; trap = trap->outer_) {
            if (trap->display_ != display) continue;
            if (trap->error_code_ == 0) {
                trap->error_code_ = event.error_code;
                trap->request_code_ = event.request_code;
                trap->minor_code_ = event.minor_code;
            }
            return true;
        }
        return false;
    }
};

namespace {

int on_error(::Display* display, XErrorEvent* event) {
    if (TrapAccess::record(display, *event)) return 0;
    XErrorHandler previous = nullptr;
    if (!is_ours(display)) {
        auto& h = handlers();
        std::lock_guard lock(h.mutex);
        previous = h.data.previous_error;
    }
    if (previous != nullptr && !passing_on) {
        passing_on = true;
        int result = previous(display, event);
        passing_on = false;
        return result;
    }
    // No trap expected it: a request of ours failed where nothing checks. Logged, then ignored.
    const std::string text = error_text(display, event->error_code) + ", request " +
                             std::to_string(event->request_code) + "." + std::to_string(event->minor_code);
    if (!base::report_platform_error({"X11", text})) base::log_line("X error ignored: ", text);
    return 0;
}

int on_io_error(::Display* display) {
    // Returning lets Xlib call the connection's exit handler, on_connection_lost.
    if (is_ours(display)) return 0;
    XIOErrorHandler previous = nullptr;
    {
        auto& h = handlers();
        std::lock_guard lock(h.mutex);
        previous = h.data.previous_io;
    }
    if (previous != nullptr && !passing_on) {
        passing_on = true;
        previous(display);  // Xlib's default prints and exits
        passing_on = false;
    }
    return 0;
}

}  // namespace

struct Connection::State {
    std::atomic<bool> lost{false};
    std::unique_ptr<::Display, CloseDisplay> display;
};

std::shared_mutex& server_hold_gate() {
    static std::shared_mutex gate;
    return gate;
}

base::Result<Connection> Connection::open(std::string_view name) {
    const std::string owned_name(name);
    const char* requested = name.empty() ? nullptr : owned_name.c_str();
    std::unique_lock no_hold(server_hold_gate());
    install_handlers();
    ::Display* display = XOpenDisplay(requested);
    no_hold.unlock();
    if (display == nullptr) {
        const std::string shown = XDisplayName(requested);  // $DISPLAY when none was named
        if (shown.empty())
            return base::fail("open X display: cannot connect to \"\" (DISPLAY is not set)");
        return base::fail("open X display: cannot connect to \"", shown, "\"");
    }
    {
        auto& h = handlers();
        std::lock_guard lock(h.mutex);
        h.data.ours.insert(display);
    }
    auto state = std::make_unique<State>();
    state->display.reset(display);
    XSetIOErrorExitHandler(display, on_connection_lost, &state->lost);
    return Connection(std::move(state));
}

Connection::Connection(std::unique_ptr<State> state) : state_(std::move(state)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

_XDisplay* Connection::display() const { return state_->display.get(); }

bool Connection::lost() const { return state_->lost.load(); }

ErrorTrap::ErrorTrap(const Connection& connection)
    : display_(connection.display()), connection_(&connection), outer_(innermost_trap) {
    // The handlers went in when the connection was opened. Setting them again here would take
    // Xlib's process-wide lock, which a thread inside XOpenDisplay holds while it waits for the
    // server: under a server hold of this thread, that wait never ends.
    innermost_trap = this;
}

ErrorTrap::~ErrorTrap() { innermost_trap = outer_; }

base::Status ErrorTrap::check(std::string_view what) {
    XSync(display_, False);
    return take(what);
}

base::Status ErrorTrap::take(std::string_view what) {
    if (connection_->lost()) return base::fail(what, ": X server connection lost");
    if (error_code_ == 0) return {};
    const std::string text = error_text(display_, error_code_) + ", request " +
                             std::to_string(request_code_) + "." + std::to_string(minor_code_);
    error_code_ = 0;
    return base::fail(what, ": ", text);
}

}  // namespace platform::x11
