// The audio-only recorder's seams: the capture session it records through, the clock, the
// system's capability level, and the post-processing of the stop (audio extraction and the
// quiet-audio repair). Plain data: the capture session and the post-processing are empty until
// the program's main binds them (platform_bindings::bind_audio_only_recorder); tests hand in
// fakes and short clocks.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "base/scoped_setting.h"
#include "platform/capture/capture_stream.h"

namespace audio_only::macos {

// What the session records: the computer's audio and/or a microphone at 48 kHz stereo.
struct SessionConfiguration {
    bool computer_audio = false;
    bool microphone = false;
    std::optional<std::string> microphone_id;  // the stream's id; none: the default microphone
    std::filesystem::path path;                // the movie
};

// A capture session with its recording output attached, not yet capturing.
// Thread-safety: driven by the recorder under its lock.
class Session {
public:
    virtual ~Session() = default;
    virtual base::Status start_capture() = 0;
    // A capture or output that had already stopped or gone fails with the AlreadyStopped kind.
    virtual platform::capture::StopStatus stop_capture() = 0;
    // Detaches the output; returns once the movie's trailer is written.
    virtual platform::capture::StopStatus remove_output() = 0;
};

// Told the output's failure at most once, on a thread of the session's own.
using FailureHandler = std::function<void(const std::string& description)>;
using SessionFactory =
    std::function<base::Result<std::unique_ptr<Session>>(const SessionConfiguration&, FailureHandler)>;

struct Environment {
    const base::Clock* clock = &base::system_clock();
    std::function<std::optional<uint32_t>()> major_version;
    std::function<base::Result<std::filesystem::path>()> app_data_dir;
    // The platform seams, bound by the program; unbound, they answer "no … is bound".
    SessionFactory create_session;
    // Writes the movie's audio next to it (extension "audio.m4a") and answers that file.
    std::function<base::Result<std::filesystem::path>(const std::filesystem::path&)> extract_audio;
    // Boosts a quiet extracted file in place; answers the gain in dB, none when untouched.
    std::function<base::Result<std::optional<float>>(const std::filesystem::path&)> repair_extracted_audio;
    // How long the movie plays, none when nothing in it does (the movie probe by default).
    std::function<std::optional<double>(const std::filesystem::path&)> playable_seconds;
};

// The real clock, the capability level, the app's data folder; no platform seam bound.
Environment default_environment();

// A copy of the current settings; replacing them answers the previous ones. Thread-safe.
Environment environment();
Environment set_environment(Environment environment);

using ScopedEnvironment = base::ScopedSetting<Environment, set_environment>;

}  // namespace audio_only::macos
