/*
 * Thin bodies of the screen-recording commands, each handing its work to the macOS recorder. A
 * start resolves the data folder and the audio options, and wires a failure handler that turns a
 * broken capture stream into the stop-clicked event. A stop runs as a task of its own. Pause,
 * resume, the state queries, the share id and the input listing each forward one call.
 */
#include "commands/recording.h"

#include "base/task.h"
#include "commands/app_dirs.h"
#include "video/macos/control.h"
#include "video/macos/start.h"
#include "video/macos/stop.h"

namespace commands {

base::Status start_video_recording(std::shared_ptr<EventEmitter> app, const video::VideoScope& scope, bool with_audio,
                                   const std::optional<video::RecordingAudioOptions>& audio_options) {
    auto data_dir = app_data_dir();
    // With no data folder the start fails with that folder's error before the recorder is called.
    if (!data_dir) return std::unexpected(data_dir.error());
    const video::RecordingAudioOptions options =
        audio_options.value_or(video::RecordingAudioOptions{.microphone = with_audio});
    // The handler holds the shared emitter, so the emitter stays alive as long as the handler
    // does; a null emitter leaves a stream failure unannounced.
    video::macos::StreamFailureHandler on_failure = [app = std::move(app)](const std::string& message) {
        if (app) (void)app->emit(kRecorderStopClickedEvent, base::json::Object{{"nativeFailure", message}});
    };
    return video::macos::start_with_stream_failure_handler(*data_dir, scope, options, std::move(on_failure));
}

base::Result<video::macos::VideoStopInfo> stop_video_recording() {
    // The stop blocks for seconds to minutes: it runs on a thread of its own, never on the
    // caller's worker.
    return base::run_task("stop recording task", [] { return video::macos::stop(); });
}

base::Status pause_video_recording() { return video::macos::pause(); }
base::Status resume_video_recording() { return video::macos::resume(); }
bool is_video_paused() { return video::macos::is_paused(); }
bool is_video_recording() { return video::macos::is_recording(); }

base::Status set_recording_share_id(const std::string& share_id) {
    return video::macos::set_active_share_id(share_id);
}

base::Result<std::vector<video::macos::RecordingAudioInputDevice>> list_recording_audio_inputs() {
    return video::macos::audio_input_devices();
}

}  // namespace commands
