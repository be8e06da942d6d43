/*
 * Small command bodies kept thin: probes arrive as callbacks asked at call time, the two refusals
 * fail with fixed texts, and exit and cancel report success once the request is handed on.
 */
#include "dispatch/kept_bodies.h"

#include "commands/upload_cancel.h"
#include "video/macos/system_info.h"

namespace dispatch {

base::json::Value recording_capabilities(const std::function<std::optional<uint32_t>()>& major_version) {
    const auto version = major_version();
    // An unreadable version (an empty optional) counts as unsupported, and the short-circuit keeps
    // the empty optional from being dereferenced.
    const bool supported = version && *version >= video::macos::kRecordingOutputFromVersion;
    return base::json::Object{{"computer_audio_supported", supported}};
}

bool is_recording_active(const std::function<bool()>& video_recording, const std::function<bool()>& audio_recording) {
    return video_recording() || audio_recording();
}

base::Status pause_audio_only_recording() { return base::fail(kPauseAudioOnlyRefusal); }
base::Status resume_audio_only_recording() { return base::fail(kResumeAudioOnlyRefusal); }

base::Status exit_after_recording_save(Host& app) {
    app.exit(0);
    return {};
}

base::Status cancel_upload(const std::string& temp_id) {
    commands::cancel_registered_upload(temp_id);
    return {};
}

}  // namespace dispatch
