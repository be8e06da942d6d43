/*
 * Prepends quiet, non-interactive, overwrite-output flags to the caller's arguments and runs
 * ffmpeg with a two-minute limit; a spawn failure or unsuccessful exit becomes an error carrying
 * ffmpeg's status and standard error.
 */
#include "support/media_files.h"

#include <chrono>

#include "base/process.h"

namespace testing_media {

base::Status ffmpeg_make(const std::vector<std::string>& args) {
    std::vector<std::string> full{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    full.insert(full.end(), args.begin(), args.end());
    auto out = base::run({.program = "ffmpeg", .args = full, .timeout = std::chrono::seconds(120)});
    if (!out) return base::fail("run ffmpeg: ", out.error());
    if (!out->success()) return base::fail("ffmpeg ", out->status_text(), ": ", out->stderr_bytes);
    return {};
}

}  // namespace testing_media
