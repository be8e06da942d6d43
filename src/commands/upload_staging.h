// Staging files for uploads: bytes the front end holds, written where upload_file_to_storage can
// stream them, and deleted again. They live in the program's private folder (base::PrivateDir:
// mode 0700, checked to be ours and not a link), are created exclusively (never through a planted
// link, never over another file) with mode 0600, and only files in that folder can be deleted
// through the front end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/private_dir.h"
#include "base/result.h"

namespace commands {

inline constexpr std::string_view kStagingPrefix = "mivor-upload-";
inline constexpr std::string_view kRefuseDelete = "refusing to delete non-mivor-upload temp file";

// The staging folder opened: the program's private folder.
using StagingDir = base::PrivateDir;
inline base::Result<StagingDir> open_staging_dir() { return base::open_private_dir(); }

// The extension of a staging name from the "x-mivor-extension" value: its ASCII letters and
// digits, at most 8, or "bin" (also for a value with bytes other than visible ASCII and tabs).
std::string staging_extension(const std::string* header);

// Writes `bytes` to a new staging file "mivor-upload-{pid}-{nanos}.{ext}" (a "-{n}" before the
// point when that name is taken) and answers its full path. Error "write temp upload: " + cause.
base::Result<std::string> write_upload_temp_file(std::string_view bytes, const std::string* extension_header);
// The same with the time in the name given ({nanos}).
base::Result<std::string> write_staging_file(std::string_view bytes, const std::string* extension_header,
                                             uint64_t nanos);

// Deletes a staging file: the name must begin "mivor-upload-" and the file must lie in the
// staging folder; anything else is refused with kRefuseDelete. A missing file is fine.
base::Status delete_upload_temp_file(const std::string& file_path);

// Writes the front end's content-security self-test result to "mivor-csp-selftest.json" in the
// staging folder, replacing it. The error is the system's text alone.
base::Status csp_selftest_report(const std::string& json);

}  // namespace commands
