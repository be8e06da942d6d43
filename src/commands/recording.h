// The bodies of the screen-recording commands. The dispatch reads the arguments and calls
// these; answers go back as JSON (to_json of the records) or as the error text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "commands/event_emitter.h"
#include "video/audio_options.h"
#include "video/macos/stop_info.h"
#include "video/macos/system_info.h"
#include "video/scope.h"

namespace commands {

inline constexpr const char* kRecorderStopClickedEvent = "mivor:recorder:stop-clicked";

// start_video_recording (synchronous). Without `audio_options` the microphone follows
// `with_audio`; with them `with_audio` has no effect. A capture stream that stops with an error
// emits "mivor:recorder:stop-clicked" with {"nativeFailure": message} through `app`, so that
// the front end stops the recording.
base::Status start_video_recording(std::shared_ptr<EventEmitter> app, const video::VideoScope& scope, bool with_audio,
                                   const std::optional<video::RecordingAudioOptions>& audio_options);

// stop_video_recording (asynchronous): the stop runs as one blocking job of its own; a job that
// cannot be run answers "stop recording task: " and why.
base::Result<video::macos::VideoStopInfo> stop_video_recording();

base::Status pause_video_recording();
base::Status resume_video_recording();
bool is_video_paused();
bool is_video_recording();
// set_recording_share_id (`shareId`).
base::Status set_recording_share_id(const std::string& share_id);
base::Result<std::vector<video::macos::RecordingAudioInputDevice>> list_recording_audio_inputs();

}  // namespace commands
