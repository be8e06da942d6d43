// What leaving a window out of recordings costs and whether it ever leaks, on the headless
// session (bench/capture_exclusion.sh):
//
//   bench_capture_exclusion toggles COUNT
//       a window marked not shared over a textured root background is hidden and shown again
//       COUNT times (a change every 40 ms: unmapped, then mapped off screen and moved into
//       place) while each back-end records the region, a moving picture beside it; every frame
//       of the movie is checked inside the window's rectangle. Prints the frames that show anything but the background.
//   bench_capture_exclusion cpu SECONDS SERVER_PID
//       CPU per recorded second (this process and its children, and the X server apart) of a
//       1280x720 region over a moving picture, then over a still desktop (a textured root that
//       nothing repaints), with no window marked and with a marked window over the region's
//       corner, for both back-ends, and the ratio of the two; last the still desktop under a
//       marked window that plays a moving picture (as the camera overlay does) against none, and
//       against the same picture played off the screen (whose drawing the X server does all the
//       same: the ratio of what the capture adds). The marked windows are this process's own (a
//       mark counts only on the recording process's windows), so the moving one's painting is in
//       this process's CPU, as is the same picture's off the screen.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cpu_usage.h"
#include "platform/media/movie_probe.h"
#include "platform_bindings/bindings.h"
#include "support/desktop_fixtures.h"
#include "support/movie_checks.h"
#include "support/pattern_windows.h"
#include "support/picture_checks.h"
#include "video/macos/start.h"
#include "video/macos/stop.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_x11::TestWindow;
using video::RecordingAudioOptions;
using video::VideoScope;

constexpr uint32_t kRootSeed = 5;
// Past the session's screen (3840 pixels wide).
constexpr int32_t kOffScreen = 4000;
constexpr TestWindow kMarked{.x = 448, .y = 32, .width = 160, .height = 192, .seed = 2, .marked = true};

using bench::cpu_seconds;
using bench::process_cpu;

// Records the region while `during` runs; the movie's path, or none after saying why.
std::optional<fs::path> record(const fs::path& dir, bool stream, const VideoScope& scope,
                               const std::function<void()>& during) {
    const RecordingAudioOptions options{.computer = stream};
    if (auto started = video::macos::start_with_stream_failure_handler(dir, scope, options); !started) {
        std::fprintf(stderr, "start: %s\n", started.error().c_str());
        return std::nullopt;
    }
    during();
    auto info = video::macos::stop();
    if (!info) {
        std::fprintf(stderr, "stop: %s\n", info.error().c_str());
        return std::nullopt;
    }
    return fs::path(info->path);
}

const char* backend(bool stream) { return stream ? "capture-stream back-end" : "recorder-tool back-end"; }

int toggles(const fs::path& dir, int count) {
    TestWindow marked = kMarked;
    marked.toggles = uint32_t(count);
    auto windows = testing_x11::PatternWindows::show({marked}, {.root_pattern = kRootSeed, .pointer = {{3830, 1070}}},
                                                     testing_x11::MadeBy::ThisProcess);
    if (!windows) {
        std::fprintf(stderr, "%s\n", windows.error().c_str());
        return 1;
    }
    // A moving picture elsewhere in the region, so that every tick makes a frame of the movie.
    auto moving = testing_desktop::MovingWindow::open("bench moving beside", 0, 240, 320, 240);
    if (!moving) {
        std::fprintf(stderr, "%s\n", moving.error().c_str());
        return 1;
    }
    for (bool stream : {true, false}) {
        auto movie = record(dir / (stream ? "stream" : "tool"), stream, VideoScope{VideoScope::Region{0, 0, 640, 480}},
                            [&] {
                                if (auto done = windows->toggle_and_wait(120s); !done)
                                    std::fprintf(stderr, "%s\n", done.error().c_str());
                            });
        if (!movie) return 1;
        auto frames = testing_media::decode_frames(*movie, uint32_t(kMarked.x), uint32_t(kMarked.y), kMarked.width,
                                                   kMarked.height);
        if (!frames) {
            std::fprintf(stderr, "%s\n", frames.error().c_str());
            return 1;
        }
        int leaked = 0;
        for (const auto& frame : *frames) {
            const testing_x11::Picture picture{frame.width, frame.height,
                                               [&frame](uint32_t x, uint32_t y) { return frame.at(x, y); }};
            leaked += !testing_x11::pattern_mismatch(picture, {0, 0, kMarked.width, kMarked.height}, -kMarked.x,
                                                     -kMarked.y, kRootSeed, 40)
                           .empty();
        }
        std::printf("%-24s %d show/hide toggles: %d of %zu frames show the marked window's pixels\n", backend(stream),
                    count, leaked, frames->size());
        std::fflush(stdout);
    }
    return 0;
}

// CPU seconds per recorded second: this process with its children, and the X server.
struct Cost {
    double own = 0;
    double server = 0;
};

std::optional<Cost> cost(const fs::path& dir, bool stream, int seconds, pid_t server) {
    const double self = cpu_seconds(RUSAGE_SELF), children = cpu_seconds(RUSAGE_CHILDREN);
    const double server_before = process_cpu(server);
    auto movie = record(dir, stream, VideoScope{VideoScope::Region{0, 0, 1280, 720}},
                        [&] { std::this_thread::sleep_for(std::chrono::seconds(seconds)); });
    if (!movie) return std::nullopt;
    const double own = (cpu_seconds(RUSAGE_SELF) - self) + (cpu_seconds(RUSAGE_CHILDREN) - children);
    const double server_cpu = process_cpu(server) - server_before;
    auto durations = platform::media::probe_durations(*movie);
    const double recorded = durations && durations->video_seconds ? *durations->video_seconds : double(seconds);
    fs::remove(*movie);
    return Cost{own / recorded, server_cpu / recorded};
}

void report(bool stream, const char* scene, const Cost& plain, const Cost& excluded) {
    std::printf("%-24s %s: CPU-s per recorded s: none marked %.3f (+ X server %.3f), one marked %.3f (+ X "
                "server %.3f); ratio %.2fx (%.2fx with the X server)\n",
                backend(stream), scene, plain.own, plain.server, excluded.own, excluded.server,
                excluded.own / plain.own, (excluded.own + excluded.server) / (plain.own + plain.server));
    std::fflush(stdout);
}

int cpu(const fs::path& dir, int seconds, pid_t server) {
    for (bool still : {false, true}) {
        // A still desktop: the textured root alone, which nothing repaints.
        std::optional<testing_desktop::MovingWindow> moving;
        if (!still) {
            auto opened = testing_desktop::MovingWindow::open("bench moving", 0, 0, 1280, 720);
            if (!opened) {
                std::fprintf(stderr, "%s\n", opened.error().c_str());
                return 1;
            }
            moving.emplace(std::move(*opened));
            std::this_thread::sleep_for(1s);
        }
        const testing_x11::Desktop desktop{.root_pattern = still ? std::optional<uint32_t>(kRootSeed) : std::nullopt,
                                           .pointer = {{3830, 1070}}};
        for (bool stream : {true, false}) {
            std::optional<Cost> plain;
            {
                // The same desktop without the window.
                auto root = testing_x11::PatternWindows::show({}, desktop);
                if (!root) {
                    std::fprintf(stderr, "%s\n", root.error().c_str());
                    return 1;
                }
                plain = cost(dir / "plain", stream, seconds, server);
            }
            std::optional<Cost> excluded;
            {
                auto windows = testing_x11::PatternWindows::show({kMarked}, desktop, testing_x11::MadeBy::ThisProcess);
                if (!windows) {
                    std::fprintf(stderr, "%s\n", windows.error().c_str());
                    return 1;
                }
                excluded = cost(dir / "excluded", stream, seconds, server);
            }
            if (!plain || !excluded) return 1;
            report(stream, still ? "still" : "moving", *plain, *excluded);
            if (!still) continue;
            // The still desktop under a marked window that shows a moving picture, as the camera
            // overlay does.
            std::optional<Cost> live;
            {
                // Made by this process, which records: a mark counts only on its own windows.
                TestWindow moving_marked = kMarked;
                moving_marked.moving_ms = 33;
                auto camera = testing_x11::PatternWindows::show({moving_marked}, desktop, testing_x11::MadeBy::ThisProcess);
                if (!camera) {
                    std::fprintf(stderr, "could not show the marked moving picture: %s\n", camera.error().c_str());
                    return 1;
                }
                live = cost(dir / "live", stream, seconds, server);
            }
            if (!live) return 1;
            report(stream, "still under a marked moving picture", *plain, *live);
            // The same moving picture off the screen: the X server draws its pictures all the
            // same (into the window's own pixels), so this is what the capture adds.
            std::optional<Cost> away;
            {
                TestWindow off_screen = kMarked;
                off_screen.x = kOffScreen;
                off_screen.marked = false;
                off_screen.moving_ms = 33;
                auto camera = testing_x11::PatternWindows::show({off_screen}, desktop, testing_x11::MadeBy::ThisProcess);
                if (!camera) {
                    std::fprintf(stderr, "could not show the moving picture off the screen: %s\n", camera.error().c_str());
                    return 1;
                }
                away = cost(dir / "away", stream, seconds, server);
            }
            if (!away) return 1;
            report(stream, "still under a marked moving picture, against it off the screen", *away, *live);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 3 ? argv[1] : "";
    if ((mode != "toggles" || argc != 3) && (mode != "cpu" || argc != 4)) {
        std::fprintf(stderr, "usage: bench_capture_exclusion toggles COUNT | cpu SECONDS SERVER_PID\n");
        return 2;
    }
    platform_bindings::bind_screen_recorder();
    const fs::path dir = fs::temp_directory_path() / ("bench-capture-exclusion-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const int status = mode == "toggles" ? toggles(dir, std::atoi(argv[2]))
                                         : cpu(dir, std::atoi(argv[2]), pid_t(std::atol(argv[3])));
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return status;
}
