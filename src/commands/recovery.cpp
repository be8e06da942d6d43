#include "commands/recovery.h"

#include "audio_only/macos/orphan.h"
#include "base/task.h"
#include "commands/app_dirs.h"
#include "recovery/recover.h"
#include "video/macos/orphan.h"

namespace commands {

base::Result<std::optional<video::RecoveryInfo>> get_recording_recovery() {
    auto data_dir = app_data_dir();
    if (!data_dir) return std::unexpected(data_dir.error());
    // A scan may wait half a minute on a stale recorder and then remux: a thread of its own.
    return base::run_task("recording recovery task", [dir = *data_dir] { return recovery::recover_from_dir(dir); });
}

base::Status discard_recording_file(const std::string& file_path) {
    auto data_dir = app_data_dir();
    if (!data_dir) return std::unexpected(data_dir.error());
    video::macos::discard_orphan(*data_dir, file_path);
    audio_only::macos::discard_orphan(*data_dir, file_path);
    return {};
}

base::Result<std::optional<video::UnrecoverableRecordingNotice>> get_unrecoverable_recording_notice() {
    auto data_dir = app_data_dir();
    if (!data_dir) return std::unexpected(data_dir.error());
    return video::take_unrecoverable_notice(*data_dir);
}

}  // namespace commands
