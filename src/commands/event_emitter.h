// Events to the web front end: a name and a JSON payload, delivered to every
// window by the shell, which implements this interface. Command bodies and
// engine callbacks take it in place of the application handle.
#pragma once

#include <string_view>

#include "base/json/value.h"
#include "base/result.h"

namespace commands {

class EventEmitter {
public:
    virtual ~EventEmitter() = default;
    // Sends the event to every listener. Thread-safe: implementations accept
    // calls from any thread. The error is the shell's text; most callers
    // ignore it, as a missed event must not fail the work that raised it.
    virtual base::Status emit(std::string_view event, base::json::Value payload) = 0;
};

}  // namespace commands
