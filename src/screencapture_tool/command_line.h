// The command line of the screen recorder tool, as the recorder starts it:
//
//   screencapture -v [-C] [-k] [-g | -G device] [-R x,y,w,h | -l window | -D display] [--] path
//
// Each option that takes a value accepts it glued on (-R-1440,0,800,600, -l42) or as the next
// argument (-G 73). After "--" nothing is an option: a path beginning with "-" follows it.
#pragma once

#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "video/scope.h"

namespace screencapture_tool {

// The recording half that the tool becomes once the target checks out; it lies beside the
// tool, and it is what a running recording's process executes.
inline constexpr const char* kRecorderProgram = "screencapture-recorder";
// The recorder's exit status when the movie could not be written in full (a full disk, a file
// size limit): the file holds less than was recorded.
inline constexpr int kExitMovieNotWritten = 3;
// What the recorder says on standard output once its movie has its first picture: until then a
// start has not succeeded.
inline constexpr std::string_view kFirstPictureWord = "recording\n";

struct Request {
    bool cursor = false;  // -C
    bool microphone = false;  // -g or -G
    std::optional<uint32_t> microphone_device;  // -G: an input device id
    // -R: a region; -l: a window; -D: a display by its 1-based number; none: the first display.
    std::variant<std::monostate, video::VideoScope::Region, video::VideoScope::Window, uint32_t> target;
    std::filesystem::path path;
};

// Fails with a one-line reason: "-v is required: only video recording is supported",
// "unknown option -x", "-R wants x,y,w,h", …
base::Result<Request> parse_command_line(const std::vector<std::string>& args);

// The command line of a program's main: none after the reason and the usage were printed on
// standard error (the program then exits 2).
std::optional<Request> read_command_line(int argc, char** argv);

// The signals the recorder takes with sigwait: stop (SIGINT, SIGTERM), continue after a pause,
// its own wake-up when the capture or the movie fails, and the end of its parent (SIGHUP, see
// parent.h).
inline constexpr int kRecorderSignals[] = {SIGINT, SIGTERM, SIGCONT, SIGUSR1, SIGHUP};

// Blocks kRecorderSignals in the calling thread, in the threads it starts
// later and across an exec, and answers that set: the recorder takes them with sigwait, and one
// sent before it is ready waits for it.
sigset_t block_recorder_signals();

inline constexpr const char* kUsage =
    "usage: screencapture -v [-C] [-k] [-g | -G device] [-R x,y,w,h | -l window | -D display] [--] path";

}  // namespace screencapture_tool
