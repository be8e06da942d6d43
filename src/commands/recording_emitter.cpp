/*
 * Keeps every emitted event, in order, under one mutex, so a test can read them back from any
 * thread. fail_with makes later emits answer an error, and the event is still kept.
 */
#include "commands/recording_emitter.h"

namespace commands {

base::Status RecordingEmitter::emit(std::string_view event, base::json::Value payload) {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload)});
    // The event is stored before the failure is checked, so even a failing emit shows up in
    // events() and payloads().
    if (failure_) return base::fail(*failure_);
    return {};
}

std::vector<RecordingEmitter::Event> RecordingEmitter::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<base::json::Value> RecordingEmitter::payloads(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<base::json::Value> out;
    for (const auto& e : events_)
        if (e.name == name) out.push_back(e.payload);
    return out;
}

void RecordingEmitter::fail_with(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
}

}  // namespace commands
