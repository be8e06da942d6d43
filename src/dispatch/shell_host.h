// The dispatch's host bound to the shell's application handle.
#pragma once

#include <memory>
#include <utility>

#include "dispatch/host.h"
#include "platform/shell/shell.h"
#include "windows/shell_event_emitter.h"

namespace dispatch {

class ShellHost final : public Host {
public:
    explicit ShellHost(platform::shell::App app)
        : app_(app), events_(std::make_shared<windows::ShellEventEmitter>(std::move(app))) {}

    std::shared_ptr<commands::EventEmitter> events() override { return events_; }
    void exit(int code) override { app_.exit(code); }
    base::Status post(std::function<void()> task) override { return app_.post(std::move(task)); }
    std::shared_ptr<void> state(std::type_index type) override { return app_.state_of(type); }
    void* native_window(std::string_view label) override {
        auto window = app_.window_by_label(label);
        return window ? app_.native_window(*window) : nullptr;
    }
    // For the window commands, which act on the shell's windows themselves.
    const platform::shell::App& app() const { return app_; }

private:
    platform::shell::App app_;
    std::shared_ptr<commands::EventEmitter> events_;
};

}  // namespace dispatch
