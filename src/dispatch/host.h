// What the dispatch needs from the running application: the injected "app" value of the commands
// (events, exit), the main thread for hand-off commands, and managed state. The program binds it
// to the shell (ShellHost); tests bind a host of their own.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <typeindex>

#include "base/result.h"
#include "commands/event_emitter.h"

namespace dispatch {

class Host {
public:
    virtual ~Host() = default;
    // The application's event emitter, handed to bodies that send events. Thread-safe.
    virtual std::shared_ptr<commands::EventEmitter> events() = 0;
    // Asks the application to end with this code; its run-event handler may refuse. Thread-safe.
    virtual void exit(int code) = 0;
    // Runs the task on the main thread: inline there, otherwise queued in order. Fails with the
    // shell's text once the loop no longer takes tasks. Thread-safe.
    virtual base::Status post(std::function<void()> task) = 0;
    // Managed state registered at start-up, or null. Thread-safe.
    virtual std::shared_ptr<void> state(std::type_index type) = 0;
    // The native window (a GtkWindow*) of the window with this label, or null. Main thread only.
    virtual void* native_window(std::string_view /*label*/) { return nullptr; }
};

}  // namespace dispatch
