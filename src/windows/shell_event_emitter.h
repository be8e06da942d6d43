// The engine's event emitter bound to the shell: events go to every listening page and native
// listener. emit never waits for the main thread, so engine code may call it under its own locks.
#pragma once

#include "commands/event_emitter.h"
#include "platform/shell/shell.h"

namespace windows {

class ShellEventEmitter final : public commands::EventEmitter {
public:
    explicit ShellEventEmitter(platform::shell::App app) : app_(std::move(app)) {}
    // Thread-safe; fails only once the event loop has ended ("event loop closed").
    base::Status emit(std::string_view event, base::json::Value payload) override {
        return app_.emit(std::string(event), std::move(payload));
    }

private:
    platform::shell::App app_;
};

}  // namespace windows
