// The small command bodies that live with the dispatch.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/value.h"
#include "base/result.h"
#include "dispatch/host.h"

namespace dispatch {

inline constexpr std::string_view kPauseAudioOnlyRefusal = "Pause is not supported yet for audio-only recordings.";
inline constexpr std::string_view kResumeAudioOnlyRefusal = "Resume is not supported yet for audio-only recordings.";

// {"computer_audio_supported": true} when the system's major version reads and is 15 or later.
// Asks the version anew on every call; never fails.
base::json::Value recording_capabilities(
    const std::function<std::optional<uint32_t>()>& major_version);

// True while a screen recording runs; otherwise whether an audio-only recording runs (not asked
// while a screen recording runs).
bool is_recording_active(const std::function<bool()>& video_recording, const std::function<bool()>& audio_recording);

// An audio-only recording cannot be paused: always false, touching nothing.
inline bool is_audio_only_paused() { return false; }
// Refusals that check nothing; a running audio-only recording goes on unchanged.
base::Status pause_audio_only_recording();
base::Status resume_audio_only_recording();

// Asks the application to exit with 0; its run-event handler refuses while a recording runs.
base::Status exit_after_recording_save(Host& app);

// Sets the cancel flag of the uploads running under `temp_id`; an id no upload holds changes
// nothing. Never fails.
base::Status cancel_upload(const std::string& temp_id);

}  // namespace dispatch
