// The bodies of the recovery commands: the orphan offered after a crash, its discard, and the
// notice of a recording that could not be recovered.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "video/recovery_info.h"
#include "video/unrecoverable_notice.h"

namespace commands {

// get_recording_recovery (asynchronous): the scan runs as one blocking job of its own. Answers
// null as none. Errors: app_data_dir's, the scan's, "recording recovery task: " and why.
base::Result<std::optional<video::RecoveryInfo>> get_recording_recovery();

// discard_recording_file (`filePath`; synchronous): deletes the file and the breadcrumbs of
// recordings that are not running. Answers null; fails only with app_data_dir's error.
base::Status discard_recording_file(const std::string& file_path);

// get_unrecoverable_recording_notice (synchronous): takes the notice; null as none.
base::Result<std::optional<video::UnrecoverableRecordingNotice>> get_unrecoverable_recording_notice();

}  // namespace commands
