// The screen recorder's settings and seams: where its helper tools are, the clock and sleeps it
// waits with, and what makes a capture stream. Plain data: the platform seams are empty until
// the program's main binds them (platform_bindings::bind_screen_recorder); tests point the
// tools at fakes, shrink the waits and hand in scripted streams.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "base/result.h"
#include "base/scoped_setting.h"
#include "platform/capture/capture_stream.h"
#include "platform/capture/recording_output.h"
#include "platform/capture/shareable_content.h"

namespace video::macos {

using StreamFactory = std::function<base::Result<std::unique_ptr<platform::capture::CaptureStream>>(
    const platform::capture::StreamFilter&, const platform::capture::StreamConfiguration&,
    std::shared_ptr<platform::capture::StreamDelegate>)>;
using RecordingOutputFactory = std::function<base::Result<std::unique_ptr<platform::capture::RecordingOutput>>(
    platform::capture::CaptureStream&, const platform::capture::RecordingOutputConfiguration&)>;

struct Environment {
    // The screen recorder tool, started with the system tool's command line.
    std::filesystem::path screencapture_tool;
    // The tool that reports this platform's capability level as a product version.
    std::filesystem::path sw_vers_tool;
    const base::Clock* clock = &base::system_clock();
    base::Sleeper* sleeper = &base::real_sleeper();
    // The platform seams, bound by the program; unbound, a start answers "no … is bound".
    StreamFactory create_stream;
    // What writes a rolling segment: a recording output attached to the running stream.
    RecordingOutputFactory add_recording_output;
    // The displays and windows a stream is built from (stream_target.h: shareable_content).
    std::function<base::Result<platform::capture::ShareableContent>()> shareable_content;
};

// The tools beside the running program, the real clock and sleeps; no platform seam bound.
Environment default_environment();

// A copy of the current settings. Thread-safe.
Environment environment();
// Replaces the settings; the previous ones are answered. Thread-safe, but a recording that is
// running keeps using what it started with only where it copied them.
Environment set_environment(Environment environment);

// Restores the settings it replaced when it goes: for tests.
using ScopedEnvironment = base::ScopedSetting<Environment, set_environment>;

}  // namespace video::macos
