// The bodies of the audio-only recording commands, rolling-segment drains and window focus. The
// dispatch reads the arguments and answers JSON, raw bytes or the error text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio_only/macos/recorder.h"
#include "base/result.h"
#include "commands/event_emitter.h"
#include "video/audio_options.h"
#include "video/macos/stop_info.h"

namespace commands {

inline constexpr const char* kAudioNativeErrorEvent = "mivor:audio-native-error";
// The most read_audio_only_file_bytes hands to the front end.
inline constexpr uint64_t kAudioFileReadCap = 536'870'912;

// start_audio_only_recording (`audio`). A failure of the running recording emits
// "mivor:audio-native-error" with {"message": failure} through `app`.
base::Status start_audio_only_recording(std::shared_ptr<EventEmitter> app, const video::RecordingAudioOptions& audio);
base::Result<audio_only::macos::AudioOnlyStopInfo> stop_audio_only_recording();
bool is_audio_only_recording();

// The canonical path of `path`, which must lie inside the data directory's `recordings` (links
// resolved, compared component by component). `data_dir` is app_data_dir's answer.
base::Result<std::filesystem::path> resolve_audio_recording_path(const std::string& path);
base::Result<std::filesystem::path> resolve_audio_recording_path(const std::filesystem::path& data_dir,
                                                                 const std::string& path);

// read_audio_only_file_bytes (`filePath`): at most kAudioFileReadCap bytes, so a file that grows
// while it is read is refused rather than read past the cap.
base::Result<std::vector<uint8_t>> read_audio_only_file_bytes(const std::string& file_path);
base::Result<std::vector<uint8_t>> read_audio_only_file_bytes(const std::filesystem::path& data_dir,
                                                              const std::string& file_path);
// delete_audio_only_file (`filePath`); the breadcrumb is left alone.
base::Status delete_audio_only_file(const std::string& file_path);
base::Status delete_audio_only_file(const std::filesystem::path& data_dir, const std::string& file_path);

// drain_recording_video_segments (`segmentDurationMs`).
base::Result<std::vector<video::macos::VideoSegmentInfo>> drain_recording_video_segments(uint64_t segment_duration_ms);
// focus_window_app (`windowId`): never fails.
base::Status focus_window_app(uint32_t window_id);

}  // namespace commands
