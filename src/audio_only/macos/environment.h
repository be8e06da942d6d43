// The audio-only recorder's seams: the capture session it records through, the clock, the
// system's capability level, and the post-processing of the stop (audio extraction and the
// quiet-audio repair). The program uses the defaults; tests hand in fakes and short clocks.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "base/scoped_setting.h"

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
    virtual base::Status stop_capture() = 0;
    // Detaches the output; returns once the movie's trailer is written.
    virtual base::Status remove_output() = 0;
};

// Told the output's failure at most once, on a thread of the session's own.
using FailureHandler = std::function<void(const std::string& description)>;
using SessionFactory =
    std::function<base::Result<std::unique_ptr<Session>>(const SessionConfiguration&, FailureHandler)>;

struct Environment {
    const base::Clock* clock = &base::system_clock();
    std::function<std::optional<uint32_t>()> major_version;
    std::function<base::Result<std::filesystem::path>()> app_data_dir;
    SessionFactory create_session;
    // Writes the movie's audio next to it (extension "audio.m4a") and answers that file.
    std::function<base::Result<std::filesystem::path>(const std::filesystem::path&)> extract_audio;
    // Boosts a quiet extracted file in place; answers the gain in dB, none when untouched.
    std::function<base::Result<std::optional<float>>(const std::filesystem::path&)> repair_extracted_audio;
};

// The real parts.
Environment default_environment();
// The post-processing of the stop as this program is built (post_processing_binding.cpp).
base::Result<std::filesystem::path> default_extract_audio(const std::filesystem::path& movie);
base::Result<std::optional<float>> default_repair_extracted_audio(const std::filesystem::path& audio);

// A copy of the current settings; replacing them answers the previous ones. Thread-safe.
Environment environment();
Environment set_environment(Environment environment);

using ScopedEnvironment = base::ScopedSetting<Environment, set_environment>;

}  // namespace audio_only::macos
