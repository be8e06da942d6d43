#include "video/macos/recording_slot.h"

namespace video::macos {

base::Guarded<std::optional<Active>> RECORDING;
base::Guarded<std::optional<std::string>> SCK_STREAM_ERROR;

bool recording_may_be_active() {
    auto held = RECORDING.try_lock_for(base::kStatusQueryPatience);
    return !held || (*held)->has_value();
}

}  // namespace video::macos
