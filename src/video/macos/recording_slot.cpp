#include "video/macos/recording_slot.h"

namespace video::macos {

base::Guarded<std::optional<Active>> RECORDING;
base::Guarded<std::optional<std::string>> SCK_STREAM_ERROR;

}  // namespace video::macos
