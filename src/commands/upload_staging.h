// Staging files for uploads: bytes the front end holds, written where upload_file_to_storage can
// stream them, and deleted again. They live in the program's private folder (base::PrivateDir:
// mode 0700, checked to be ours and not a link), are created exclusively (never through a planted
// link, never over another file) with mode 0600, and only files in that folder can be deleted
// through the front end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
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

// Reads the next piece of a body into the start of `into`: how many bytes (0 at its end), or the
// failure that ends the body.
using ReadSome = std::function<base::Result<std::size_t>(std::span<char> into)>;
// The pieces a staged body is read and written in.
inline constexpr std::size_t kStagingPiece = std::size_t(1) << 20;
// A reader of bytes held whole; they must outlive it.
ReadSome reader_of(std::string_view bytes);

// Writes the body `read` gives, piece by piece, to a new staging file
// "mivor-upload-{pid}-{nanos}.{ext}" (a "-{n}" before the point when that name is taken) and
// answers its full path. A body that fails part way leaves no file: the failure to read is
// answered as it is, one to write as "write temp upload: " + cause.
base::Result<std::string> write_upload_temp_file(const ReadSome& read, const std::string* extension_header);
base::Result<std::string> write_upload_temp_file(std::string_view bytes, const std::string* extension_header);
// The same with the time in the name given ({nanos}).
base::Result<std::string> write_staging_file(const ReadSome& read, const std::string* extension_header,
                                             uint64_t nanos);

// Deletes a staging file: the name must begin "mivor-upload-" and the file must lie in the
// staging folder; anything else is refused with kRefuseDelete. A missing file is fine.
base::Status delete_upload_temp_file(const std::string& file_path);

// Writes the front end's content-security self-test result to "mivor-csp-selftest.json" in the
// staging folder, replacing it. The error is the system's text alone.
base::Status csp_selftest_report(const std::string& json);

}  // namespace commands
