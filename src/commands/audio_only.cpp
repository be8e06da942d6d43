#include "commands/audio_only.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "base/paths.h"
#include "commands/app_dirs.h"
#include "video/macos/bring_to_front.h"
#include "video/macos/rolling_segments.h"

namespace commands {
namespace fs = std::filesystem;

namespace {

std::string too_large(uint64_t size) {
    return "Audio recording is too large to open (" + std::to_string(size) + " bytes). The desktop limit is " +
           std::to_string(kAudioFileReadCap) + " bytes.";
}

}  // namespace

base::Status start_audio_only_recording(std::shared_ptr<EventEmitter> app, const video::RecordingAudioOptions& audio) {
    return audio_only::macos::start(audio, [app = std::move(app)](const std::string& description) {
        if (app) (void)app->emit(kAudioNativeErrorEvent, base::json::Object{{"message", description}});
    });
}

base::Result<audio_only::macos::AudioOnlyStopInfo> stop_audio_only_recording() { return audio_only::macos::stop(); }

bool is_audio_only_recording() { return audio_only::macos::is_recording(); }

base::Result<fs::path> resolve_audio_recording_path(const std::string& path) {
    auto dir = app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    return resolve_audio_recording_path(*dir, path);
}

base::Result<fs::path> resolve_audio_recording_path(const fs::path& data_dir, const std::string& path) {
    std::error_code error;
    const fs::path recordings = fs::canonical(data_dir / "recordings", error);
    if (error) return base::fail("recordings dir unavailable: ", base::os_error(error));
    const fs::path file = fs::canonical(path, error);
    if (error) return base::fail("audio file unavailable: ", base::os_error(error));
    if (!base::lies_within(file, recordings)) return base::fail("audio file is outside Mivor's recordings directory");
    return file;
}

base::Result<std::vector<uint8_t>> read_audio_only_file_bytes(const std::string& file_path) {
    auto dir = app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    return read_audio_only_file_bytes(*dir, file_path);
}

base::Result<std::vector<uint8_t>> read_audio_only_file_bytes(const fs::path& data_dir, const std::string& file_path) {
    auto file = resolve_audio_recording_path(data_dir, file_path);
    if (!file) return std::unexpected(file.error());
    std::error_code error;
    const uint64_t size = fs::file_size(*file, error);
    if (error) return base::fail("stat audio file: ", base::os_error(error));
    if (size > kAudioFileReadCap) return base::fail(too_large(size));

    std::ifstream in(*file, std::ios::binary);
    if (!in) return base::fail("read audio file: ", base::last_os_error());
    // Reads at most one byte past the cap: a file that grew past it since its size was read is
    // refused without being read to its end.
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(size));
    char chunk[1 << 16];
    while (in && bytes.size() <= kAudioFileReadCap) {
        const uint64_t room = kAudioFileReadCap + 1 - bytes.size();
        in.read(chunk, std::streamsize(std::min<uint64_t>(sizeof chunk, room)));
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    if (in.bad()) return base::fail("read audio file: input/output error");
    if (bytes.size() > kAudioFileReadCap) return base::fail(too_large(bytes.size()));
    return bytes;
}

base::Status delete_audio_only_file(const std::string& file_path) {
    auto dir = app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    return delete_audio_only_file(*dir, file_path);
}

base::Status delete_audio_only_file(const fs::path& data_dir, const std::string& file_path) {
    auto file = resolve_audio_recording_path(data_dir, file_path);
    if (!file) return std::unexpected(file.error());
    std::error_code error;
    (void)fs::status(*file, error);
    if (error) return {};
    if (!fs::remove(*file, error) && error) return base::fail("delete audio file: ", base::os_error(error));
    return {};
}

base::Result<std::vector<video::macos::VideoSegmentInfo>> drain_recording_video_segments(uint64_t segment_duration_ms) {
    return video::macos::drain_recording_segments(segment_duration_ms);
}

base::Status focus_window_app(uint32_t window_id) {
    video::macos::bring_window_app_to_front(window_id);
    return {};
}

}  // namespace commands
