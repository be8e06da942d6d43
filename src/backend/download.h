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

// Writes the text to `dir`/`file_name`, or to the first free numbered name ("name (1).json")
// when something has that name: an existing file is never replaced. The text is written under a
// hidden temporary name first and takes its name only whole. A Downloads folder that is the home
// folder (the usual way to turn the folder off) is refused. Failures: "create downloads dir: …",
// "the Downloads folder is the home folder", "write export: …", "no free file name: …".
base::Result<std::filesystem::path> save_export_in_dir(std::string_view text, std::string_view file_name,
                                                       const std::filesystem::path& dir);

// The text the one-time report of a recovered download lock carries, and its code.
inline constexpr std::string_view kLockRecoveredCode = "download.lock_recovered";
inline constexpr std::string_view kLockRecoveredMessage = "Recovered download serialization lock after a worker panic";

}  // namespace backend
