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

base::Status make_movie(const std::filesystem::path& path, const MovieShape& shape) {
    const std::string seconds = std::to_string(shape.seconds);
    std::vector<std::string> args{
        "-f", "lavfi", "-i",
        "testsrc=size=" + std::to_string(shape.width) + "x" + std::to_string(shape.height) +
            ":rate=30:duration=" + seconds};
    if (shape.with_audio) {
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=48000:duration=" + seconds, "-af",
                                 "volume=" + std::to_string(shape.amplitude * 8)});
    }
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (shape.with_audio) args.insert(args.end(), {"-c:a", "aac"});
    args.push_back("file:" + path.string());
    return ffmpeg_make(args);
}

void write_script(const std::filesystem::path& dir, const std::string& name, const std::string& body) {
    const auto path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace testing_media
