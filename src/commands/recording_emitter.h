// An emitter that keeps what was emitted, for tests and diagnostics.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/event_emitter.h"

namespace commands {

class RecordingEmitter final : public EventEmitter {
public:
    struct Event {
        std::string name;
        base::json::Value payload;
        friend bool operator==(const Event&, const Event&) = default;
    };

    // Keeps the event; answers `failure` as the error when one is set (the
    // event is kept all the same). Thread-safe.
    base::Status emit(std::string_view event, base::json::Value payload) override;

    std::vector<Event> events() const;
    // The events with this name, in order.
    std::vector<base::json::Value> payloads(std::string_view name) const;
    void fail_with(std::optional<std::string> failure);

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::optional<std::string> failure_;
};

}  // namespace commands
