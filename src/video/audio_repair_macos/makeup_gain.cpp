/*
 * Sets the audio gain field of an export request, leaving its other fields unchanged.
 */
#include "video/audio_repair_macos/makeup_gain.h"

namespace video::audio_repair_macos {

void set_makeup_gain(platform::media::ExportRequest& export_request, float gain) {
    export_request.audio_gain = gain;
}

}  // namespace video::audio_repair_macos
