// The media tools both validators judge their files with: ffmpeg under a time
// limit, ffprobe's view of a file's streams, and a test for sound in a file's
// first audio stream. ffmpeg and ffprobe are found through PATH. Every call runs
// on the calling thread and blocks until its tool ends (one child at a time per
// call); the calls share no state, so any thread may make them. Paths go to the tools as "file:" + the path, so
// no folder name is read as a protocol ("tcp://…") or an option ("-…").
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"
#include "base/result.h"

namespace validation {

// How a run of ffmpeg ended once it had started.
struct CommandOutcome {
    std::optional<int32_t> status_code;  // the exit code; none when a signal ended it
    bool timed_out = false;              // killed at the limit
    std::string stderr_text;             // its standard error; empty when not valid UTF-8
    std::string stdout_text;             // its standard output, the same way (device listings)
};

// How long the probe and the audio decode may take. They normally end in well
// under a second; the limit only keeps a hung tool from hanging the validator.
inline constexpr std::chrono::seconds kProbeLimit{120};

// A path as one ffmpeg/ffprobe argument: "file:" and the path's own bytes.
std::string media_path_arg(const std::filesystem::path& path);

// Runs ffmpeg with these arguments, reading its output while it runs, and kills
// it (SIGKILL to it and what it started) when it is still running `limit`
// seconds after the start. Fails with "spawn ffmpeg: ", "poll ffmpeg: " or
// "wait killed ffmpeg: " and the system's message; an exit code or a kill is an
// outcome, not a failure.
base::Result<CommandOutcome> run_command_timeout(const std::vector<std::string>& args,
                                                 uint64_t limit_seconds);

// ffprobe's JSON description of the file's streams (index, codec_type, width,
// height, duration) and its format's duration. Fails with "run ffprobe: ",
// "ffprobe failed: " (its trimmed standard error) or "parse ffprobe json: ".
base::Result<base::json::Value> ffprobe_media(const std::filesystem::path& path,
                                              std::chrono::seconds limit = kProbeLimit);

// The number of entries of the document's "streams" array whose "codec_type"
// is the string `kind` ("video", "audio"); 0 when there is no such array.
std::size_t count_streams(const base::json::Value& probe, std::string_view kind);

// The first element of a "streams" array that is an object whose "codec_type"
// is exactly the string "video"; null when there is none.
const base::json::Value* first_video_stream(const base::json::Array& streams);

// Whether signed 16-bit little-endian samples hold one of magnitude 33 or more
// (a last odd byte is ignored; no samples is no signal).
bool pcm_has_signal(std::string_view s16le);

// Decodes at most the first 2 seconds of the file's first audio stream and
// answers whether any sample reaches the signal floor. Fails with
// "run ffmpeg audio decode: " or "ffmpeg audio decode failed: " (its standard
// error), also when the file has no audio stream.
base::Result<bool> audio_has_signal(const std::filesystem::path& path,
                                    std::chrono::seconds limit = kProbeLimit);

}  // namespace validation
