#include "platform/x11/window_owners.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace platform::x11 {

namespace {

std::atomic<pid_t>& named_process() {
    static std::atomic<pid_t> process{0};
    return process;
}

}  // namespace

void honour_marks_of(pid_t process) { named_process().store(process > 1 ? process : 0); }

std::vector<pid_t> honoured_processes() {
    std::vector<pid_t> processes{::getpid()};
    if (const pid_t named = named_process().load(); named != 0 && named != processes.front())
        processes.push_back(named);
    return processes;
}

WindowOwners::WindowOwners(const Connection& connection)
    : connection_(&connection), processes_(honoured_processes()) {}

bool WindowOwners::honoured(::Window window) {
    if (!usable_) {
        // Asked once, when the first marked window shows up: most grabbers never see one.
        ::Display* display = connection_->display();
        int event_base = 0;
        int error_base = 0;
        int major = 0;
        int minor = 0;
        // Client ids (the process of a client) came with version 1.2.
        usable_ = XResQueryExtension(display, &event_base, &error_base) &&
                  XResQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
    }
    if (!*usable_ || window == 0) return false;
    if (resource_mask_ != 0) {
        if (auto known = by_base_.find(uint32_t(window) & ~resource_mask_); known != by_base_.end())
            return known->second;
    }
    return ask(window).value_or(false);
}

void WindowOwners::forget(::Window window) {
    if (resource_mask_ != 0) by_base_.erase(uint32_t(window) & ~resource_mask_);
}

std::optional<bool> WindowOwners::ask(::Window window) {
    ::Display* display = connection_->display();
    ErrorTrap trap(*connection_);
    if (resource_mask_ == 0) {
        // Every client of a server has the same mask; the listing of clients tells it.
        int count = 0;
        XResClient* clients = nullptr;
        if (XResQueryClients(display, &count, &clients) && clients != nullptr && count > 0)
            resource_mask_ = uint32_t(clients[0].resource_mask);
        if (clients != nullptr) XFree(clients);
        if (resource_mask_ == 0) return std::nullopt;
    }
    // The server names the client by the id's client bits: the client that made the window, as
    // long as the window exists.
    XResClientIdSpec spec{.client = window, .mask = XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    const bool answered = XResQueryClientIds(display, 1, &spec, &count, &values) == Success;
    std::optional<pid_t> owner;
    for (long i = 0; answered && i < count; ++i)
        if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID && XResGetClientPid(&values[i]) > 0)
            owner = XResGetClientPid(&values[i]);
    if (values != nullptr) XResClientIdsDestroy(count, values);
    if (!answered || !trap.take("ask a window's owner").has_value()) return std::nullopt;
    const bool ours = owner && std::find(processes_.begin(), processes_.end(), *owner) != processes_.end();
    by_base_[uint32_t(window) & ~resource_mask_] = ours;
    return ours;
}

}  // namespace platform::x11
