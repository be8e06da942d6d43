/*
 * Turns export progress into throttled processing-progress events. to_json builds the payload,
 * report decides under the mutex whether to emit, and callback wraps report for the exports.
 */
#include "commands/processing_progress.h"

#include <algorithm>
#include <cmath>

namespace commands {

base::json::Value to_json(const ProcessingProgress& progress) {
    // NaN is left as it is; every other value is clamped, so 1.4 is sent as 1 and -0.2 as 0.
    const float clamped = std::isnan(progress.progress) ? progress.progress : std::clamp(progress.progress, 0.0f, 1.0f);
    return base::json::Object{{"phase", progress.phase},
                              {"progress", base::json::f32(clamped)},
                              {"input_size", progress.input_size}};
}

ProgressReporter::ProgressReporter(EventEmitter& events, std::string phase, uint64_t input_size,
                                   const base::Clock& clock)
    : events_(events), phase_(std::move(phase)), input_size_(input_size), clock_(clock),
      last_event_(clock.monotonic() - std::chrono::seconds(1)) {}

void ProgressReporter::report(float progress) {
    std::lock_guard lock(mutex_);
    const auto now = clock_.monotonic();
    // Emits once 80 ms have passed, and at once for 1 or more or NaN. For example, reports at 0,
    // 30 and 90 ms emit at 0 and 90; a 1.0 at 100 ms still emits.
    if (!(progress >= 1.0f || std::isnan(progress) || now - last_event_ >= kProgressInterval)) return;
    last_event_ = now;
    (void)events_.emit(kProcessingProgressEvent, to_json(ProcessingProgress{phase_, progress, input_size_}));
}

video::ProgressCallback ProgressReporter::callback() {
    return [this](float progress) { report(progress); };
}

}  // namespace commands
