// A freedesktop Notifications service on the session bus, on a connection of its own, for the
// notification add-on's tests: it owns "org.freedesktop.Notifications" and keeps what Notify
// received. Its calls are served by the thread-default main context of the thread that started
// it (the shell's loop, when started on the test's main thread).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace testing_support {

struct ReceivedNotification {
    std::string app_name;
    std::string icon;
    std::string summary;
    std::string body;
    std::string desktop_entry;  // the "desktop-entry" hint, or empty
};

class NotificationServer {
public:
    // Fails when the bus cannot be reached or the name is taken.
    static base::Result<std::unique_ptr<NotificationServer>> start();
    ~NotificationServer();

    std::vector<ReceivedNotification> received() const;

    struct State;

private:
    explicit NotificationServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace testing_support
