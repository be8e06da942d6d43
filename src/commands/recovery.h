// The bodies of the recovery commands: the orphan offered after a crash, its discard or its
// release once kept, the notice of a recording that could not be recovered, and the finished files
// of the recordings folder, which the library reconciles its list with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json/value.h"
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

// release_recording_file (`filePath`; synchronous): the front end keeps the file (a recovered
// recording the user chose to keep, a voice note already in its library), so no breadcrumb may
// offer it again: each breadcrumb that names that file, of a recorder that is not running, is
// deleted. The file itself stays. Answers null; fails only with app_data_dir's error.
base::Status release_recording_file(const std::string& file_path);

// One finished file of the recordings folder.
struct RecordingFile {
    std::string path;
    uint64_t size_bytes = 0;
    uint64_t modified_ms = 0;  // last written, Unix ms
};

base::json::Value to_json(const RecordingFile& file);

// list_recording_files (on the blocking pool): the regular files directly in D/recordings, by
// name, that no breadcrumb names (a recording under way, an orphan recovery offers) and whose
// names do not start with a dot; links and folders are left out. An absent folder answers an empty
// list. The folder is read no further than kMaxListedRecordings files (a page can make files there
// itself, and each start lists them): the rest are left out, with a log line.
// Errors: app_data_dir's, "list recordings: " and why.
inline constexpr std::size_t kMaxListedRecordings = 10'000;
base::Result<std::vector<RecordingFile>> list_recording_files();
base::Result<std::vector<RecordingFile>> list_recording_files(const std::filesystem::path& data_dir);

// get_unrecoverable_recording_notice (synchronous): takes the notice; null as none.
base::Result<std::optional<video::UnrecoverableRecordingNotice>> get_unrecoverable_recording_notice();

}  // namespace commands
