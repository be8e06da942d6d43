// What the program says when a capture cannot be made or a file cannot be used, each cause made
// to happen for real (no audio server, a display that cannot be opened, a window that is gone or
// closes while it is recorded, a movie without sound, the displays' names): the words name that
// cause and what to do, and no cause gets advice that belongs to another system.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/capture_targets.h"
#include "commands/recording_post_processing.h"
#include "platform/capture/shareable_content.h"
#include "support/desktop_fixtures.h"
#include "support/headless_audio.h"
#include "support/media_fixtures.h"
#include "support/other_platform_words.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "video/macos/control.h"
#include "video/macos/start.h"
#include "video/macos/stop.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using video::RecordingAudioOptions;
using video::VideoScope;

// The start's failure, or (on a machine too busy for the recorder tool to load within its check)
// the stop's, which carries the same reason.
std::string start_failure(const fs::path& data, const VideoScope& scope, const RecordingAudioOptions& options) {
    auto started = video::macos::start_with_stream_failure_handler(data, scope, options);
    if (!started) return started.error();
    auto stopped = video::macos::stop();
    return stopped ? "started" : stopped.error();
}

// What a recording of a window is told once the window closes under it.
std::string closed_window_reason(const fs::path& data) {
    auto window = testing_desktop::MovingWindow::open("mivor window that closes", 40, 40, 320, 240);
    if (!window) return window.error();
    std::mutex mutex;
    std::string told;
    auto started = video::macos::start_with_stream_failure_handler(
        data, VideoScope{VideoScope::Window{window->id()}}, {}, [&](const std::string& message) {
            std::lock_guard lock(mutex);
            told = message;
        });
    if (!started) return started.error();
    std::this_thread::sleep_for(1s);  // the tool records a while; its end is what is looked at
    window->close();
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard lock(mutex);
            if (!told.empty()) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    (void)video::macos::stop();
    std::lock_guard lock(mutex);
    return told.empty() ? "nothing told" : told;
}

TEST(ErrorWords, EachReachableCauseIsNamedInThisSystemsWords) {
    testing_recorder::require_headless_session();
    testing_media::TempDir dir;
    ASSERT_TRUE(testing_media::make_fixture(dir / "silent.mov", {.seconds = 1}));
    struct Case {
        const char* cause;
        std::function<std::string()> text;
        std::string says;  // a part of the text that names the cause and what to do
    };
    const Case cases[] = {
        {"a microphone recording with no audio server",
         [&] {
             testing_support::ScopedEnv server("PULSE_SERVER", "unix:" + (dir / "no-audio-server").string());
             return start_failure(dir / "data", VideoScope{VideoScope::Region{0, 0, 320, 240}}, {.microphone = true});
         },
         "No audio server could be reached for the microphone: check that PipeWire or PulseAudio is running, or "
         "record without the microphone."},
        {"a display that cannot be opened, with computer audio",
         [&] {
             testing_support::ScopedEnv display("DISPLAY", ":4999");
             return start_failure(dir / "data", VideoScope{VideoScope::Region{0, 0, 320, 240}}, {.computer = true});
         },
         "open X display: cannot connect to \":4999\""},
        {"a window that is no longer open",
         [&] { return start_failure(dir / "data", VideoScope{VideoScope::Window{0x7ffffff}}, {}); },
         "The window is no longer open: choose another one."},
        {"the recorded window closes", [&] { return closed_window_reason(dir / "data"); },
         "the recorded window was closed"},
        {"the audio of a movie without sound",
         [&] {
             auto extracted = commands::extract_audio_from_recording((dir / "silent.mov").string());
             return extracted ? std::string("extracted") : extracted.error();
         },
         "This recording has no sound to extract."},
        {"the displays' names",
         [] {
             auto displays = platform::capture::displays();
             auto monitors = commands::list_monitors();
             if (!displays || !monitors || monitors->empty()) return std::string("no displays");
             return monitors->front().name == displays->front().name ? "the output's name " + displays->front().name
                                                                      : monitors->front().name;
         },
         "the output's name "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        const std::string text = c.text();
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_EQ(testing_words::other_platform_words(text), std::vector<std::string>{}) << text;
        EXPECT_FALSE(video::macos::is_recording());
    }
}

}  // namespace
