// Measures the screen recorder with both back-ends, and the ffmpeg command line recording the
// same region with the same settings, in one run.
//
//   bench_screen_recorder cpu SECONDS X11_SERVER_PID
//       CPU per recorded second of a 1920x1080 region at the origin: ffmpeg (x11grab + libx264
//       ultrafast, 60 fps, the live writer's bitrate and key-frame spacing; once more at 30 fps,
//       the moving picture's own rate, since the recorder encodes only pictures that changed),
//       the recorder tool back-end, the capture-stream back-end (which always records computer
//       audio too, so ffmpeg is also run with the speaker's monitor and AAC, at 60 and at 30 fps).
//       The X server's CPU is counted apart: it copies every grabbed picture.
//   bench_screen_recorder still|moving SECONDS X11_SERVER_PID
//       The same region, by ffmpeg (60 fps, without and with the speaker's monitor) and by both
//       back-ends, each run's CPU per recorded second also as a line "figure MODE-RUN CPU SERVER"
//       for bench/still_screen.sh's ratios, and the back-ends' CPU per second while they run
//       (start and stop left out) as "steady MODE-RUN CPU SERVER".
//   bench_screen_recorder latency ROUNDS
//       start → first frame in the movie, and stop → answer, for both back-ends, beside ffmpeg's
//       own stop of the same region (interrupt → exit with the movie finished) (medians).
//
// Run it inside scripts/headless-session with something moving at the origin (see
// bench/screen_recorder.sh). Prints one line per measurement.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "cpu_usage.h"
#include "platform/media/movie_probe.h"
#include "platform_bindings/bindings.h"
#include "video/fragmented_writer_macos/output_size.h"
#include "video/macos/persisted_state.h"
#include "video/macos/start.h"
#include "video/macos/stop.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using video::RecordingAudioOptions;
using video::VideoScope;

constexpr uint32_t kWidth = 1920, kHeight = 1080;

using bench::cpu_seconds;
using bench::process_cpu;

struct Movie {
    double video_seconds = 0;
    long frames = 0;
};

Movie measure(const fs::path& path) {
    Movie movie;
    if (auto d = platform::media::probe_durations(path); d && d->video_seconds) movie.video_seconds = *d->video_seconds;
    auto out = base::run({.program = "ffprobe",
                          .args = {"-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                                   "stream=nb_read_packets", "-of", "csv=p=0", path.string()},
                          .timeout = 60s});
    if (out && out->success()) movie.frames = std::atol(out->stdout_bytes.c_str());
    return movie;
}

// Prints the figures of one run and, when a run's figures are wanted for ratios (`figure`),
// a machine-readable line "figure NAME CPU SERVER_CPU" (both per recorded second).
void report(const char* label, double cpu, double server_cpu, const Movie& movie, const std::string& figure = {}) {
    std::printf("%-34s %.3f CPU-s per recorded s (+ X server %.3f), %.1f s recorded, %.1f frames/s\n", label,
                cpu / movie.video_seconds, server_cpu / movie.video_seconds, movie.video_seconds,
                double(movie.frames) / movie.video_seconds);
    if (!figure.empty())
        std::printf("figure %s %.6f %.6f\n", figure.c_str(), cpu / movie.video_seconds,
                    server_cpu / movie.video_seconds);
    std::fflush(stdout);
}

// ffmpeg recording the region as the live writer does: 60 fps at most, H.264 ultrafast with
// zero latency, the writer's bitrate, a key frame at least every 2 s, fragmented QuickTime.
void run_ffmpeg(const fs::path& dir, int seconds, pid_t server, bool with_audio, int fps = 60,
                const std::string& figure = {}) {
    const auto size = video::fragmented_writer_macos::output_size(kWidth, kHeight);
    const std::string bitrate = std::to_string(video::fragmented_writer_macos::output_bitrate(size));
    std::vector<std::string> args{"-loglevel", "error", "-y", "-f", "x11grab", "-framerate", std::to_string(fps), "-draw_mouse", "1",
                                  "-video_size", std::to_string(kWidth) + "x" + std::to_string(kHeight), "-i",
                                  std::string(std::getenv("DISPLAY")) + "+0,0"};
    if (with_audio) args.insert(args.end(), {"-f", "pulse", "-i", "mivor_speaker.monitor"});
    args.insert(args.end(), {"-t", std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-tune",
                             "zerolatency", "-b:v", bitrate, "-g", std::to_string(2 * fps), "-pix_fmt", "yuv420p"});
    if (with_audio) args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
    args.insert(args.end(), {"-movflags", "frag_keyframe+empty_moov", (dir / "ffmpeg.mov").string()});
    const double before = cpu_seconds(RUSAGE_CHILDREN), server_before = process_cpu(server);
    auto out = base::run({.program = "ffmpeg", .args = args, .timeout = std::chrono::seconds(seconds + 60)});
    if (!out || !out->success()) {
        std::fprintf(stderr, "ffmpeg: %s\n", out ? out->stderr_bytes.c_str() : out.error().c_str());
        return;
    }
    const std::string label = std::string(with_audio ? "ffmpeg x11grab + pulse" : "ffmpeg x11grab") +
                              (fps == 60 ? "" : " at " + std::to_string(fps) + " fps");
    report(label.c_str(), cpu_seconds(RUSAGE_CHILDREN) - before,
           process_cpu(server) - server_before, measure(dir / "ffmpeg.mov"), figure);
}

void run_recorder(const fs::path& dir, int seconds, pid_t server, bool stream, const std::string& figure = {}) {
    const RecordingAudioOptions options{.computer = stream};
    const double self = cpu_seconds(RUSAGE_SELF), children = cpu_seconds(RUSAGE_CHILDREN);
    const double server_before = process_cpu(server);
    if (auto started = video::macos::start_with_stream_failure_handler(
            dir / (stream ? "stream" : "tool"), VideoScope{VideoScope::Region{0, 0, kWidth, kHeight}}, options);
        !started) {
        std::fprintf(stderr, "start: %s\n", started.error().c_str());
        return;
    }
    // While it runs, without its start and stop: this process (the capture-stream back-end
    // records in it) and the recorder tool's process.
    const auto state = video::macos::read_recording_state(dir / (stream ? "stream" : "tool"));
    const pid_t tool = state && state->pid ? pid_t(*state->pid) : 0;
    const double running_self = cpu_seconds(RUSAGE_SELF), running_tool = process_cpu(tool);
    const double running_server = process_cpu(server);
    const double start_cpu = (running_self - self) + (cpu_seconds(RUSAGE_CHILDREN) - children) + running_tool;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double steady = (cpu_seconds(RUSAGE_SELF) - running_self) + (process_cpu(tool) - running_tool);
    const double steady_server = process_cpu(server) - running_server;
    auto info = video::macos::stop();
    if (!info) {
        std::fprintf(stderr, "stop: %s\n", info.error().c_str());
        return;
    }
    if (!figure.empty())
        std::printf("steady %s %.6f %.6f\n", figure.c_str(), steady / seconds, steady_server / seconds);
    const double cpu = (cpu_seconds(RUSAGE_SELF) - self) + (cpu_seconds(RUSAGE_CHILDREN) - children);
    // Where a short still recording's CPU goes: its start and its stop weigh as much as its run.
    if (!figure.empty())
        std::printf("phases %s: start %.3f CPU-s, running %.3f CPU-s, stop %.3f CPU-s\n", figure.c_str(), start_cpu,
                    steady, cpu - start_cpu - steady);
    report(stream ? "capture-stream back-end + audio" : "recorder-tool back-end", cpu, process_cpu(server) - server_before,
           measure(info->path), figure);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The movie's first frame is the first picture captured after the start was asked for: the
// time from asking to stop to the movie's end is known (the last frame is repeated to the stop),
// so the start's delay is what the movie lacks of the time between the two calls.
void run_latency(const fs::path& dir, int rounds, bool stream) {
    std::vector<double> first_frame, answer;
    for (int i = 0; i < rounds; ++i) {
        const RecordingAudioOptions options{.computer = stream};
        const auto asked = Clock::now();
        if (auto started = video::macos::start_with_stream_failure_handler(
                dir / "latency", VideoScope{VideoScope::Region{0, 0, 640, 480}}, options);
            !started) {
            std::fprintf(stderr, "start: %s\n", started.error().c_str());
            return;
        }
        std::this_thread::sleep_for(2s);
        const auto stopping = Clock::now();
        auto info = video::macos::stop();
        const auto answered = Clock::now();
        if (!info) {
            std::fprintf(stderr, "stop: %s\n", info.error().c_str());
            return;
        }
        const Movie movie = measure(info->path);
        first_frame.push_back(std::chrono::duration<double>(stopping - asked).count() - movie.video_seconds);
        answer.push_back(std::chrono::duration<double>(answered - stopping).count());
        fs::remove(info->path);
    }
    std::printf("%-24s start -> first frame %.0f ms, stop -> answer %.0f ms (medians of %d)\n",
                stream ? "capture-stream back-end" : "recorder-tool back-end", median(first_frame) * 1000,
                median(answer) * 1000, rounds);
    std::fflush(stdout);
}

// ffmpeg recording the same region into a fragmented movie, interrupted as the recorder tool is:
// from the interrupt to its exit with the movie finished (medians).
void run_ffmpeg_latency(const fs::path& dir, int rounds) {
    std::vector<double> answer;
    for (int i = 0; i < rounds; ++i) {
        const fs::path movie = dir / "ffmpeg-latency.mov";
        auto child = base::Child::spawn(
            {.program = "ffmpeg",
             .args = {"-loglevel", "error", "-y", "-f", "x11grab", "-framerate", "60", "-video_size", "640x480", "-i",
                      std::string(std::getenv("DISPLAY")) + "+0,0", "-c:v", "libx264", "-preset", "ultrafast", "-tune",
                      "zerolatency", "-pix_fmt", "yuv420p", "-movflags", "frag_keyframe+empty_moov", movie.string()}},
            {});
        if (!child) {
            std::fprintf(stderr, "ffmpeg: %s\n", child.error().c_str());
            return;
        }
        std::this_thread::sleep_for(2s);
        const auto stopping = Clock::now();
        (void)child->signal(SIGINT);
        auto exited = child->wait_for(30s);
        const auto answered = Clock::now();
        if (!exited || !*exited) {
            std::fprintf(stderr, "ffmpeg did not end after its interrupt\n");
            return;
        }
        answer.push_back(std::chrono::duration<double>(answered - stopping).count());
        fs::remove(movie);
    }
    std::printf("%-24s stop -> answer %.0f ms (medians of %d)\n", "ffmpeg x11grab", median(answer) * 1000, rounds);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    platform_bindings::bind_screen_recorder();
    const std::string mode = argc > 1 ? argv[1] : "";
    const fs::path dir = fs::temp_directory_path() / ("mivor-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    if (mode == "cpu" && argc == 4) {
        const int seconds = std::atoi(argv[2]);
        const pid_t server = pid_t(std::atoi(argv[3]));
        run_ffmpeg(dir, seconds, server, false);
        run_ffmpeg(dir, seconds, server, false, 30);  // the picture's own rate: what the recorder encodes
        run_recorder(dir, seconds, server, false);
        run_ffmpeg(dir, seconds, server, true);
        run_ffmpeg(dir, seconds, server, true, 30);  // the same inputs at the picture's rate
        run_recorder(dir, seconds, server, true);
    } else if ((mode == "still" || mode == "moving") && argc == 4) {
        // The same runs over a screen where nothing moves and over moving content, for ratios.
        const int seconds = std::atoi(argv[2]);
        const pid_t server = pid_t(std::atoi(argv[3]));
        run_ffmpeg(dir, seconds, server, false, 60, mode + "-ffmpeg");
        run_ffmpeg(dir, seconds, server, true, 60, mode + "-ffmpeg-audio");
        run_recorder(dir, seconds, server, false, mode + "-tool");
        run_recorder(dir, seconds, server, true, mode + "-stream");
    } else if (mode == "latency" && argc == 3) {
        const int rounds = std::atoi(argv[2]);
        run_latency(dir, rounds, false);
        run_latency(dir, rounds, true);
        run_ffmpeg_latency(dir, rounds);
    } else {
        std::fprintf(stderr,
                     "usage: bench_screen_recorder cpu|still|moving SECONDS X11_SERVER_PID | latency ROUNDS\n");
        return 2;
    }
    fs::remove_all(dir);
    return 0;
}
