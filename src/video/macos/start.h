// Starting a screen recording: one at a time, with the recorder tool as a child process or
// through a capture stream and the live writer, named after its start time, with the
// breadcrumb written once the capture runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"
#include "base/result.h"
#include "video/audio_options.h"
#include "video/macos/sck_stream.h"
#include "video/scope.h"

namespace video::macos {

enum class Backend { Screencapture, ScreenCaptureKit };

// Computer audio always takes the capture stream; rolling segments take it from version 15 (or
// with computer audio); everything else is recorded by the recorder tool.
Backend choose_backend(const RecordingAudioOptions& options, std::optional<uint32_t> major_version);

// What the argument builder asks of the system.
struct ArgumentServices {
    std::function<bool(uint32_t)> microphone_available;
    std::function<std::optional<uint32_t>(uint32_t)> display_ordinal;
    std::function<void(std::string_view line)> warn;  // one diagnostic line, without its line break
};
// The real ones: the audio server's microphones, the display list and standard error.
ArgumentServices system_argument_services();

// The recorder tool's arguments, the movie path last (made absolute): -v -C -k, the microphone (-g, or -G and
// the device), the target (-R x,y,w,h, -l window, -D display) and the path. Fails with
// "Invalid microphone device id: " and the id when the id is not a number.
base::Result<std::vector<std::string>> screencapture_arguments(const VideoScope& scope,
                                                               const RecordingAudioOptions& options,
                                                               const std::filesystem::path& movie,
                                                               const ArgumentServices& services);

// Starts the recorder tool with these arguments as the start does: standard output (where it says
// it has its first picture) and standard error pipes that keep their last 64 KiB, and the tool's signals blocked from its first instruction, so that a
// stop sent while it loads waits for it instead of killing it without a movie.
base::Result<base::Child> spawn_screencapture(const std::filesystem::path& tool, std::vector<std::string> args);

// Starts the recording of the scope into D/recordings/mivor-T.mov and stores its session.
// Fails with "A recording is already in progress" while one runs, and with the texts of the
// back-end that failed; a failed start leaves no child, no stream and no breadcrumb of its own.
// Thread-safe: holds RECORDING from the busy check until the session is stored (through the
// tool's 300 ms check). The handler is kept by the stream's delegate; the recorder tool never
// calls it.
base::Status start_with_stream_failure_handler(const std::filesystem::path& data_dir, const VideoScope& scope,
                                               const RecordingAudioOptions& options,
                                               StreamFailureHandler handler = {});

}  // namespace video::macos
