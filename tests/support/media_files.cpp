#include "support/media_files.h"

#include <chrono>
#include <fstream>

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

void write_script(const std::filesystem::path& dir, const std::string& name, const std::string& body) {
    const auto path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace testing_media
