/*
 * Defines the shared recording slot, whose published status comes from status_of, and the cell for
 * the capture stream's error.
 */
#include "video/macos/recording_slot.h"

namespace video::macos {

RecordingStatus status_of(const std::optional<Active>& slot) {
    const auto* tool = slot ? std::get_if<ScreencaptureActive>(&*slot) : nullptr;
    return {.recording = slot.has_value(), .paused = tool != nullptr && tool->paused};
}

base::Published<std::optional<Active>, RecordingStatus> RECORDING{status_of};
base::Guarded<std::optional<std::string>> SCK_STREAM_ERROR;

bool recording_may_be_active() {
    // If the lock is not obtained in time, the recording counts as possibly active, so the
    // breadcrumb is kept.
    auto held = RECORDING.try_lock_for(base::kStatusQueryPatience);
    return !held || (*held)->has_value();
}

}  // namespace video::macos
