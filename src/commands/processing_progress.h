// Progress of a long post-processing export (compression, audio repair) as
// the front end sees it: "mivor:processing-progress" events, at most one per
// 80 ms plus the last one.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "base/json/value.h"
#include "commands/event_emitter.h"
#include "video/asset_export.h"

namespace commands {

inline constexpr const char* kProcessingProgressEvent = "mivor:processing-progress";
inline constexpr std::chrono::milliseconds kProgressInterval{80};

// The event's payload; JSON keys in this order.
struct ProcessingProgress {
    std::string phase;    // "compressing", "repairing_audio"
    float progress = 0;   // 0..1; not a number is written as null
    uint64_t input_size = 0;
};

base::json::Value to_json(const ProcessingProgress& progress);

// One run's reporter. The first report always emits (the last event is taken
// to be one second old); later ones only after 80 ms, or when the value is 1
// or more or not a number. Emit failures are ignored.
// Thread-safe: a mutex guards the time of the last event.
class ProgressReporter {
public:
    ProgressReporter(EventEmitter& events, std::string phase, uint64_t input_size,
                     const base::Clock& clock = base::system_clock());

    void report(float progress);
    // `report` as a callback for the exports; the reporter must outlive it.
    video::ProgressCallback callback();

private:
    EventEmitter& events_;
    const std::string phase_;
    const uint64_t input_size_;
    const base::Clock& clock_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point last_event_;
};

}  // namespace commands
