// Events from the native side to the web front end. The shell implements the emitter; the
// engine and the command bodies only see this interface.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"
#include "base/result.h"

namespace commands {

class EventEmitter {
public:
    virtual ~EventEmitter() = default;
    // Sends the event with its payload to every window. Thread-safe. The error is the shell's.
    virtual base::Status emit(std::string_view event_name, base::json::Value payload) = 0;
};

// Keeps every event it is given, for tests.
class RecordingEmitter final : public EventEmitter {
public:
    struct Event {
        std::string name;
        base::json::Value payload;
        friend bool operator==(const Event&, const Event&) = default;
    };

    base::Status emit(std::string_view event_name, base::json::Value payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back(Event{std::string(event_name), std::move(payload)});
        return {};
    }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace commands
