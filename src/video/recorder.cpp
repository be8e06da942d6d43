/*
 * Forwards start and stop to the macOS recorder; start goes through the stream-failure variant.
 */
#include "video/recorder.h"

#include "video/macos/start.h"
#include "video/macos/stop.h"

namespace video {

base::Status start(const std::filesystem::path& data_dir, const VideoScope& scope,
                   const RecordingAudioOptions& options) {
    return macos::start_with_stream_failure_handler(data_dir, scope, options);
}

base::Result<macos::VideoStopInfo> stop() { return macos::stop(); }

}  // namespace video
