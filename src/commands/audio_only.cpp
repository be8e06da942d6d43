#include "commands/audio_only.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>

#include "base/confined_dir.h"
#include "base/files.h"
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

// A file of the recordings folder: the folder, held open, and where the file lies in it.
struct AudioFile {
    base::ConfinedDir recordings;
    fs::path relative;
};

base::Result<AudioFile> locate_audio_file(const fs::path& data_dir, const std::string& path) {
    auto recordings = base::ConfinedDir::open(data_dir / "recordings");
    if (!recordings) return base::fail("recordings dir unavailable: ", recordings.error());
    constexpr const char* kOutside = "audio file is outside Mivor's recordings directory";
    std::error_code error;
    const fs::path file = fs::canonical(path, error);
    if (error) {
        // Why a path cannot be read is told only when it would lie in the recordings folder: no
        // page learns what exists elsewhere.
        std::error_code unresolved;
        auto nearest = fs::weakly_canonical(path, unresolved);
        if (unresolved || !recordings->relative_canonical(nearest)) return base::fail(kOutside);
        return base::fail("audio file unavailable: ", base::os_error(error.value()));
    }
    auto relative = recordings->relative_canonical(file);
    if (!relative) return base::fail(kOutside);
    return AudioFile{std::move(*recordings), std::move(*relative)};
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
    auto file = locate_audio_file(data_dir, path);
    if (!file) return std::unexpected(file.error());
    return file->recordings.path() / file->relative;
}

base::Result<std::vector<uint8_t>> read_audio_only_file_bytes(const std::string& file_path) {
    auto dir = app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    return read_audio_only_file_bytes(*dir, file_path);
}

base::Result<std::vector<uint8_t>> read_audio_only_file_bytes(const fs::path& data_dir, const std::string& file_path) {
    auto file = locate_audio_file(data_dir, file_path);
    if (!file) return std::unexpected(file.error());
    // Non-blocking: a FIFO put in the file's place must not hold the command.
    auto fd = file->recordings.open_entry(file->relative, O_RDONLY | O_NONBLOCK);
    if (!fd) return base::fail("read audio file: ", fd.error());
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0) return base::fail("stat audio file: ", base::last_os_error());
    if (!S_ISREG(info.st_mode)) return base::fail("read audio file: not a regular file");
    if (uint64_t(info.st_size) > kAudioFileReadCap) return base::fail(too_large(uint64_t(info.st_size)));
    // Reads at most one byte past the cap: a file that grew past it since its size was read is
    // refused without being read to its end.
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(info.st_size));
    if (auto read = base::read_up_to(fd->get(), kAudioFileReadCap + 1, bytes); !read)
        return base::fail("read audio file: ", read.error());
    if (bytes.size() > kAudioFileReadCap) return base::fail(too_large(bytes.size()));
    return bytes;
}

base::Status delete_audio_only_file(const std::string& file_path) {
    auto dir = app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    return delete_audio_only_file(*dir, file_path);
}

base::Status delete_audio_only_file(const fs::path& data_dir, const std::string& file_path) {
    auto file = locate_audio_file(data_dir, file_path);
    if (!file) return std::unexpected(file.error());
    // Gone meanwhile is not an error; the canonical file is what goes, never a link's target
    // outside the folder.
    if (auto removed = file->recordings.unlink(file->relative); !removed)
        return base::fail("delete audio file: ", removed.error());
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
