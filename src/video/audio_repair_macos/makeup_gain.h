// A makeup gain on every audio track of an export.
#pragma once

#include "platform/media/export_session.h"

namespace video::audio_repair_macos {

// Every audio track of the export is multiplied by `gain` (above 1
// amplifies; what passes full scale is clipped). A source without audio
// tracks is exported unchanged.
void set_makeup_gain(platform::media::ExportRequest& export_request, float gain);

}  // namespace video::audio_repair_macos
