// Starts one real recording through the engine and waits to be killed, so that tests and the
// crash bench can leave an orphan behind exactly as a crashed program would.
//
//   recording-to-kill screencapture|stream|audio
//
//   screencapture  a 640x480 region at the display's origin on the recorder-tool back-end
//                  (microphone only), the tool running as a child of this process
//   stream         the same region on the capture-stream back-end (computer audio and microphone)
//   audio          an audio-only recording (computer audio and microphone)
//
// The data folder is the program's own (`commands::app_data_dir`: point XDG_DATA_HOME at a
// temporary folder). Prints "recording PATH" (the movie the breadcrumb names) once the start
// succeeded, then sleeps until a signal ends it; a failed start prints why on standard error
// and exits 1.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "audio_only/macos/persisted_state.h"
#include "audio_only/macos/recorder.h"
#include "base/files.h"
#include "commands/app_dirs.h"
#include "platform_bindings/bindings.h"
#include "video/macos/persisted_state.h"
#include "video/macos/start.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "recording-to-kill: %s\n", why.c_str());
    std::exit(1);
}

// The movie the screen recording's breadcrumb names. Started from a thread that ends before the
// kill, as the program starts it from a worker: the recorder tool is told when its starting
// thread ends and must record on.
std::string start_screen(const fs::path& data_dir, bool stream) {
    const video::RecordingAudioOptions options{.microphone = true, .computer = stream};
    base::Status started;
    std::thread([&] {
        started = video::macos::start_with_stream_failure_handler(
            data_dir, video::VideoScope{video::VideoScope::Region{0, 0, 640, 480}}, options);
    }).join();
    if (!started) fail(started.error());
    auto state = video::macos::read_recording_state(data_dir);
    if (!state) fail("read the breadcrumb: " + state.error());
    return state->path;
}

// The movie the audio-only breadcrumb names.
std::string start_audio(const fs::path& data_dir) {
    if (auto started = audio_only::macos::start({.microphone = true, .computer = true}, nullptr); !started)
        fail(started.error());
    auto bytes = base::read_file(audio_only::macos::audio_state_path(data_dir));
    if (!bytes) fail("read the breadcrumb: " + bytes.error());
    auto state = audio_only::macos::decode_persisted_audio_state(*bytes);
    if (!state) fail("read the breadcrumb: " + state.error());
    return state->path;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc == 2 ? argv[1] : "";
    if (kind != "screencapture" && kind != "stream" && kind != "audio") {
        std::fprintf(stderr, "usage: recording-to-kill screencapture|stream|audio\n");
        return 2;
    }
    platform_bindings::bind_screen_recorder();
    platform_bindings::bind_audio_only_recorder();
    auto data_dir = commands::app_data_dir();
    if (!data_dir) fail(data_dir.error());
    const std::string movie = kind == "audio" ? start_audio(*data_dir) : start_screen(*data_dir, kind == "stream");
    std::printf("recording %s\n", movie.c_str());
    std::fflush(stdout);
    for (;;) ::pause();
}
