/*
 * Commands for recordings left behind after a recorder stopped. Recovery runs its scan as a task
 * of its own. Discard, release and listing work from the breadcrumbs: the video and audio-only
 * state files in the data folder that name the file a recorder was writing. Release deletes a
 * breadcrumb only when it names the given file and its recorder cannot be running. Listing answers
 * the regular, visible, UTF-8-named files of the recordings folder, minus any file a breadcrumb
 * names, capped in number and sorted by path.
 */
#include "commands/recovery.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "audio_only/macos/orphan.h"
#include "audio_only/macos/persisted_state.h"
#include "audio_only/macos/recorder.h"
#include "base/files.h"
#include "base/log_text.h"
#include "base/task.h"
#include "base/utf8.h"
#include "commands/app_dirs.h"
#include "recovery/recover.h"
#include "video/macos/orphan.h"
#include "video/macos/persisted_state.h"
#include "video/macos/recording_slot.h"
#include "video/recording_files.h"

namespace commands {
namespace fs = std::filesystem;
namespace {

// What a breadcrumb of the data directory names, and how to let it go.
struct Breadcrumb {
    fs::path state_path;
    // An unreadable or undecodable state still gives an entry, with names empty, so its state file
    // is known but no recording file can be matched to it.
    std::optional<fs::path> names;  // none: unreadable
    // Sampled once, when the breadcrumbs are gathered.
    bool recorder_may_run = false;
};

std::vector<Breadcrumb> breadcrumbs(const fs::path& data_dir) {
    std::vector<Breadcrumb> found;
    std::error_code error;
    // symlink_status makes a state file that is a dangling link count as present too.
    if (const auto path = video::macos::recording_state_path(data_dir); fs::exists(fs::symlink_status(path, error))) {
        auto state = video::macos::read_recording_state(data_dir);
        found.push_back({path, state ? std::optional<fs::path>(state->path) : std::nullopt,
                         video::macos::recording_may_be_active()});
    }
    if (const auto path = audio_only::macos::audio_state_path(data_dir); fs::exists(fs::symlink_status(path, error))) {
        auto bytes = base::read_regular_file(path, base::kStateFileCap);
        auto state = bytes ? audio_only::macos::decode_persisted_audio_state(*bytes) : std::unexpected(bytes.error());
        found.push_back({path, state ? std::optional<fs::path>(state->path) : std::nullopt,
                         audio_only::macos::recording_may_be_active()});
    }
    return found;
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code error;
    // Paths that exist and name one file are settled by equivalent. Otherwise both are compared
    // after weakly_canonical, and if either cannot be resolved, the two are compared as written.
    if (fs::equivalent(a, b, error)) return true;
    const auto ca = fs::weakly_canonical(a, error);
    if (error) return a == b;
    const auto cb = fs::weakly_canonical(b, error);
    return error ? a == b : ca == cb;
}

uint64_t unix_ms(fs::file_time_type written) {
    const auto since = std::chrono::file_clock::to_sys(written).time_since_epoch();
    // A time before the Unix epoch answers 0 rather than a wrapped unsigned value.
    return since.count() < 0 ? 0 : uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

base::Result<std::optional<video::RecoveryInfo>> get_recording_recovery() {
    auto data_dir = app_data_dir();
    if (!data_dir) return std::unexpected(data_dir.error());
    // A scan may wait half a minute on a stale recorder and then remux: a thread of its own.
    return base::run_task("recording recovery task", [dir = *data_dir] { return recovery::recover_from_dir(dir); });
}

base::Status discard_recording_file(const std::string& file_path) {
    auto data_dir = app_data_dir();
    if (!data_dir) return std::unexpected(data_dir.error());
    // The path is handed to both the video and the audio-only discard, and the command succeeds
    // whatever either did with it.
    video::macos::discard_orphan(*data_dir, file_path);
    audio_only::macos::discard_orphan(*data_dir, file_path);
    return {};
}

base::Status release_recording_file(const std::string& file_path) {
    auto data_dir = app_data_dir();
    if (!data_dir) return std::unexpected(data_dir.error());
    // An empty path releases nothing, but still succeeds once the data folder is known.
    if (file_path.empty()) return {};
    for (const auto& crumb : breadcrumbs(*data_dir))
        if (crumb.names && !crumb.recorder_may_run && same_file(*crumb.names, file_path))
            base::remove_file_quietly(crumb.state_path);
    return {};
}

base::json::Value to_json(const RecordingFile& file) {
    return base::json::Object{{"path", file.path},
                              {"size_bytes", base::json::Value(file.size_bytes)},
                              {"modified_ms", base::json::Value(file.modified_ms)}};
}

base::Result<std::vector<RecordingFile>> list_recording_files() {
    auto data_dir = app_data_dir();
    if (!data_dir) return std::unexpected(data_dir.error());
    return list_recording_files(*data_dir);
}

base::Result<std::vector<RecordingFile>> list_recording_files(const fs::path& data_dir) {
    std::vector<fs::path> named;
    for (const auto& crumb : breadcrumbs(data_dir))
        if (crumb.names) named.push_back(*crumb.names);
    std::vector<RecordingFile> files;
    std::error_code error;
    const fs::path folder = video::recordings_folder(data_dir);
    if (!fs::exists(fs::symlink_status(folder, error))) return files;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // The cap is checked before each entry, so at most kMaxListedRecordings files are
        // answered, with one log line marking the cut.
        if (files.size() == kMaxListedRecordings) {
            base::log_line("[recordings] more than ", kMaxListedRecordings, " files; the rest are not listed");
            break;
        }
        const fs::path& path = it->path();
        std::error_code entry_error;
        // Only regular files that are not symlinks are listed; an entry whose type cannot be read
        // is skipped.
        if (!it->is_regular_file(entry_error) || it->is_symlink(entry_error)) continue;
        // Hidden files, whose names begin with a dot, are never listed.
        if (path.filename().string().starts_with(".")) continue;
        // A name that is not UTF-8 has no text a page could hand back: its lossy form would name
        // another file (its U+FFFD look-alike) or none. Such files are left out.
        if (!base::utf8::is_valid(path.filename().native())) continue;
        // A file a breadcrumb names may still be in use or awaiting recovery, so it is left out of
        // the list.
        if (std::ranges::any_of(named, [&](const fs::path& n) { return same_file(n, path); })) continue;
        const auto size = it->file_size(entry_error);
        // A file whose size cannot be read is skipped, while an unreadable modification time only
        // gives 0.
        if (entry_error) continue;
        const auto written = it->last_write_time(entry_error);
        files.push_back({base::utf8::lossy_path(path), uint64_t(size), entry_error ? 0 : unix_ms(written)});
    }
    // An iteration error, at the start or part way through, fails the whole listing even when some
    // files were already gathered.
    if (error) return base::fail("list recordings: ", base::os_error(error));
    // Sorted by path, so the order does not depend on the directory's iteration order.
    std::ranges::sort(files, {}, &RecordingFile::path);
    return files;
}

base::Result<std::optional<video::UnrecoverableRecordingNotice>> get_unrecoverable_recording_notice() {
    auto data_dir = app_data_dir();
    if (!data_dir) return std::unexpected(data_dir.error());
    return video::take_unrecoverable_notice(*data_dir);
}

}  // namespace commands
