// The portable entry points of the screen recorder: they only forward to video::macos.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "video/audio_options.h"
#include "video/macos/stop_info.h"
#include "video/scope.h"

namespace video {

// video::macos::start_with_stream_failure_handler without a handler.
base::Status start(const std::filesystem::path& data_dir, const VideoScope& scope,
                   const RecordingAudioOptions& options);
// video::macos::stop.
base::Result<macos::VideoStopInfo> stop();

}  // namespace video
