// Saving into the user's Downloads folder: a shared recording streamed from the product's web
// service, and an account export the front end assembled. Downloads run one at a time
// process-wide; each lands under a temporary name and is renamed to a free name only when
// complete, never over a file that exists.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace backend {

// Downloads `url` into `dir` under `clean_name` (or the first free "name (n)" beside it) and
// answers the saved path. Up to four attempts for failures that may be retried, each with a
// fresh agent; a redirect may lead to https only; the download fails once no byte moved for
// the settings' stall limit, never because it is long. Failures: "create downloads dir: …",
// "GET {url} failed: …", "download returned HTTP {status}", "create download file: …",
// "write download: …", with the error-kind suffix of the proxy when one applies. Blocks;
// thread-safe (serialised by the download lock).
base::Result<std::filesystem::path> save_mivo_download_in_dir(std::string_view url, std::string_view clean_name,
                                                              const std::filesystem::path& dir);

// Writes the text to `dir`/`file_name`, replacing a file of that name. Failures:
// "create downloads dir: …", "write export: …".
base::Result<std::filesystem::path> save_export_in_dir(std::string_view text, std::string_view file_name,
                                                       const std::filesystem::path& dir);

// The text the one-time report of a recovered download lock carries, and its code.
inline constexpr std::string_view kLockRecoveredCode = "download.lock_recovered";
inline constexpr std::string_view kLockRecoveredMessage = "Recovered download serialization lock after a worker panic";

}  // namespace backend
