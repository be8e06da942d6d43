// screencapture: records a display, a region or a window into a QuickTime movie, with the
// system tool's command line (see screencapture_tool/command_line.h).
//
// This program only checks the command line, that the target can be captured and that the audio
// server answers when the microphone is asked for, so that a wrong target is answered within a
// few milliseconds, then becomes the recorder
// (screencapture-recorder beside it, which loads the movie encoders) in the same process.
// Wrong arguments exit 2; a target that cannot be captured exits 1 with the reason on standard
// error. Signals sent meanwhile wait for the recorder: they are blocked across the exec, and so
// is the one that tells it that the program that started it has ended.
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/audio/input_devices.h"
#include "screencapture_tool/command_line.h"
#include "screencapture_tool/parent.h"
#include "screencapture_tool/target.h"
#include "video/macos/stream_target.h"

namespace {

base::Status check_target(const screencapture_tool::Request& request) {
    auto scope = screencapture_tool::scope_of(request);
    if (!scope) return std::unexpected(scope.error());
    auto content = video::macos::shareable_content();
    if (!content) return std::unexpected(content.error());
    if (auto target = video::macos::stream_target(*scope, *content); !target) return std::unexpected(target.error());
    // An audio server that cannot be reached is answered here too, long before the recorder
    // (which opens the microphone itself before it creates the movie) has loaded.
    if (request.microphone)
        if (auto inputs = platform::audio::input_sources(); !inputs) return base::fail("microphone: ", inputs.error());
    return {};
}

std::filesystem::path recorder_path() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path(".") : self.parent_path()) / screencapture_tool::kRecorderProgram;
}

}  // namespace

int main(int argc, char** argv) {
    // First of all: a stop sent while the tool starts waits for the recorder (the mask
    // survives the exec) instead of killing the tool before it has a movie.
    (void)screencapture_tool::block_recorder_signals();
    // A program that dies while the tool starts leaves the signal queued for the recorder.
    screencapture_tool::end_with_parent();
    // A file-size limit below what the audio server's shared memory needs makes that setup fail
    // with EFBIG, answered as an error, instead of killing the tool (the recorder does the same).
    (void)std::signal(SIGXFSZ, SIG_IGN);
    const auto request = screencapture_tool::read_command_line(argc, argv);
    if (!request) return 2;
    if (auto ok = check_target(*request); !ok) {
        std::fprintf(stderr, "cannot record: %s\n", ok.error().c_str());
        return 1;
    }
    const std::string recorder = recorder_path().string();
    ::execv(recorder.c_str(), argv);
    std::fprintf(stderr, "cannot record: start %s: %s\n", recorder.c_str(), base::last_os_error().c_str());
    return 1;
}
