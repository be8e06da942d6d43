// The audio-only recorder: the computer's audio and/or a microphone recorded into a movie under
// `recordings`, its audio extracted to "<movie>.audio.m4a" at the stop (a note cut short by its
// movie, a full disk, whose extract fails too keeps the movie itself). The breadcrumb
// `audio-recording-state.json` names the recording from the start until its stop has the
// extracted audio whole (a crash before that leaves it for recovery), and refuses a new start
// meanwhile.
//
// RECORDING is held for a whole start and a whole stop (extraction and repair included). The
// status query never waits for it: it answers as the slot was last left, so a recording counts
// as running until its stop ends. The output's failure handler never takes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio_only/macos/environment.h"
#include "audio_only/macos/persisted_state.h"
#include "base/guarded.h"
#include "base/published.h"
#include "base/json/value.h"
#include "base/result.h"
#include "video/audio_options.h"

namespace audio_only::macos {

// The output's failure, shared with its handler; either may outlive the other.
using FailureSlot = std::shared_ptr<base::Guarded<std::optional<std::string>>>;

struct Active {
    std::unique_ptr<Session> session;
    std::string path;  // the movie
    std::filesystem::path app_data_dir;
    std::chrono::system_clock::time_point started_at;
    FailureSlot failure;
};

// Whether the slot holds a recording, as its last holder left it.
bool holds_recording(const std::optional<Active>& slot);

extern base::Published<std::optional<Active>, bool> RECORDING;

struct AudioOnlyStopInfo {
    std::string path;
    uint64_t size_bytes = 0;
    uint64_t duration_ms = 0;
    std::string mime = "audio/mp4";
    bool truncated_by_device_loss = false;
};

base::json::Value to_json(const AudioOnlyStopInfo& info);

// Called with the output's failure text, once, on a thread of the session's; it must not wait
// for the recorder.
using FailureNotice = std::function<void(const std::string& description)>;

// Thread-safe; take RECORDING.
base::Status start(const video::RecordingAudioOptions& options, FailureNotice on_failure);
base::Result<AudioOnlyStopInfo> stop();
// Thread-safe; never waits for RECORDING.
bool is_recording();
// True while a recording runs, and while a start or a stop holds RECORDING; never waits
// behind a start or a stop.
bool recording_may_be_active();

}  // namespace audio_only::macos
