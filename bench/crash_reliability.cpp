// How much of a recording survives a crash: recordings killed with SIGKILL at random points,
// then recovered by the scan the next start of the program runs; and, in the same run, the
// ffmpeg command line writing a fragmented movie of the same region, killed at the same points.
//
//   bench_crash_reliability ROUNDS SEED [KIND...]
//
// KIND (all by default):
//   tool-killed    recorder-tool back-end, the program and its tool both killed (power loss)
//   tool-orphaned  recorder-tool back-end, the program killed, its tool left to hear of it and
//                  finish its movie by itself
//   tool-paused    the same with the recording paused (its tool stopped) 1 s before the kill;
//                  "recorded" counts up to the pause, and a tool the scan left stopped is
//                  continued afterwards to show whether it rewrites the offered movie
//   stream         capture-stream back-end
//   audio          audio-only recording
//   ffmpeg         the peer: x11grab + the microphone, H.264 with a key frame every 2 s and a
//                  fragment per key frame, like the live writer
// Each round kills at a point drawn uniformly from 1 to 8 s after the recording started (the
// same points for every kind), and reports whether recovery offered a file back and the
// readable duration it keeps against the time recorded when killed. Run it inside
// scripts/headless-session with something moving at the display's origin (bench/crash_reliability.sh).
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/helper_programs.h"
#include "commands/app_dirs.h"
#include "platform_bindings/bindings.h"
#include "recovery/recover.h"
#include "support/killed_recording.h"
#include "video/macos/persisted_state.h"
#include "video/segment_macos/readable_duration.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_crash::SteadyClock;

struct Run {
    double kill_at = 0;   // seconds after the recording started, as drawn
    double recorded = 0;  // seconds from the start to the kill, as it happened
    std::string answer;   // the offered file's name, "null", or the error
    bool offered = false;
    double kept = 0;  // readable seconds of the offered file
    double scan = 0;  // seconds the recovery scan took
    std::string left;  // what the scan left in the data folder
};

double seconds_since(SteadyClock::time_point then) {
    return std::chrono::duration<double>(SteadyClock::now() - then).count();
}

// The files under D/recordings with their sizes, and the breadcrumbs and notice in D.
std::string left_behind(const fs::path& data) {
    std::string out;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(data / "recordings", error); !error && it != fs::end(it);
         it.increment(error)) {
        if (!it->is_regular_file()) continue;
        out += fs::relative(it->path(), data / "recordings").string() + " (" +
               std::to_string(it->file_size(error)) + " B) ";
    }
    for (const char* name : {"recording-state.json", "audio-recording-state.json", "recording-unrecoverable.json"})
        if (fs::exists(data / name, error)) out += std::string(name) + " ";
    return out;
}

void sleep_seconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Kills the program (and, for `tool-killed`, its recorder tool), then scans.
Run crash_and_recover(const std::string& kind, const fs::path& home, double kill_at) {
    Run run{.kill_at = kill_at};
    const std::string program_kind = kind.starts_with("tool") ? "screencapture" : kind;
    testing_crash::OrphanReaper reaper;
    auto recording = testing_crash::start_recording(base::helper_program("recording-to-kill"), program_kind, home, 90s);
    if (!recording) {
        run.answer = "start: " + recording.error();
        return run;
    }
    sleep_seconds(kill_at);
    const fs::path data = home / commands::kBundleId;
    std::optional<pid_t> tool;
    if (auto state = video::macos::read_recording_state(data); state && state->pid) tool = pid_t(*state->pid);
    // The tool first, as a power loss would stop it: it finishes nothing.
    if (kind == "tool-killed" && tool) ::kill(*tool, SIGKILL);
    if (kind == "tool-paused" && tool) {
        ::kill(*tool, SIGSTOP);
        run.recorded = seconds_since(recording->recording);
        sleep_seconds(1.0);
    }
    recording->program.kill_and_reap();
    if (kind != "tool-paused") run.recorded = seconds_since(recording->recording);
    if (tool && testing_crash::parent_of(*tool) == ::getpid()) (void)reaper.adopt(*tool);
    if (kind == "tool-killed" && tool) (void)reaper.wait_for_end(*tool, 10s);

    const auto scanning = SteadyClock::now();
    const auto outcome = recovery::recover_from_dir(data);
    run.scan = seconds_since(scanning);
    if (!outcome) {
        run.answer = "error: " + outcome.error();
    } else if (!*outcome) {
        run.answer = "null";
    } else {
        run.offered = true;
        run.answer = fs::path((*outcome)->path).filename().string();
        run.kept = video::segment_macos::readable_duration_seconds((*outcome)->path).value_or(0);
        if (kind == "tool-paused" && tool && !reaper.exit_status(*tool)) {
            // Still there after the scan: continued now, does it touch the offered movie?
            ::kill(*tool, SIGCONT);
            (void)reaper.wait_for_end(*tool, 30s);
            std::error_code error;
            const uint64_t after = fs::file_size((*outcome)->path, error);
            if (after != (*outcome)->size_bytes)
                run.answer += " REWRITTEN after the offer (" + std::to_string((*outcome)->size_bytes) + " -> " +
                              std::to_string(after) + " B)";
        }
    }
    run.left = left_behind(data);
    return run;
}

// ffmpeg recording the region into a fragmented movie, killed likewise; "recorded" counts from
// the moment its movie appears (the header is written once its inputs are open).
Run crash_ffmpeg(const fs::path& dir, double kill_at) {
    Run run{.kill_at = kill_at};
    const fs::path movie = dir / "ffmpeg.mov";
    auto ffmpeg = base::Child::spawn(
        {.program = "ffmpeg",
         .args = {"-loglevel", "error", "-y", "-f", "x11grab", "-framerate", "30", "-video_size", "640x480", "-i",
                  std::string(std::getenv("DISPLAY")) + "+0,0", "-f", "pulse", "-i", "mivor_mic", "-c:v", "libx264",
                  "-preset", "ultrafast", "-tune", "zerolatency", "-g", "60", "-pix_fmt", "yuv420p", "-c:a", "aac",
                  "-movflags", "frag_keyframe+empty_moov", movie.string()}},
        {.err = base::StdioMode::Pipe});
    if (!ffmpeg) {
        run.answer = "start: " + ffmpeg.error();
        return run;
    }
    const auto deadline = SteadyClock::now() + 60s;
    std::error_code error;
    while (!fs::exists(movie, error) && SteadyClock::now() < deadline) {
        if (auto exited = ffmpeg->try_wait(); !exited || *exited) break;
        std::this_thread::sleep_for(10ms);
    }
    if (!fs::exists(movie, error)) {
        run.answer = "start: " + ffmpeg->take_stderr();
        return run;
    }
    const auto started = SteadyClock::now();
    sleep_seconds(kill_at);
    ffmpeg->kill_and_reap();
    run.recorded = seconds_since(started);
    run.kept = video::segment_macos::readable_duration_seconds(movie).value_or(0);
    run.offered = run.kept > 0;
    run.answer = run.offered ? movie.filename().string() : "unreadable";
    return run;
}

double ratio(const Run& run) { return run.recorded > 0 ? run.kept / run.recorded : 0; }

void summarise(const std::string& kind, const std::vector<Run>& runs) {
    std::vector<double> ratios;
    size_t offered = 0;
    for (const auto& run : runs) {
        ratios.push_back(ratio(run));
        offered += run.offered;
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios.empty() ? 0 : ratios.size() % 2 ? ratios[ratios.size() / 2]
                                                                 : (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]) / 2;
    std::printf("%-14s offered %zu/%zu, kept/recorded median %.3f, worst %.3f\n", kind.c_str(), offered, runs.size(),
                median, ratios.empty() ? 0 : ratios.front());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || !std::getenv("DISPLAY")) {
        std::fprintf(stderr, "usage (inside scripts/headless-session): bench_crash_reliability ROUNDS SEED [KIND...]\n");
        return 2;
    }
    // The recovery scan remuxes and extracts what the killed recordings left.
    platform_bindings::bind_recording_engine();
    const int rounds = std::atoi(argv[1]);
    const unsigned seed = unsigned(std::strtoul(argv[2], nullptr, 10));
    std::vector<std::string> kinds(argv + 3, argv + argc);
    if (kinds.empty()) kinds = {"tool-killed", "tool-orphaned", "tool-paused", "stream", "audio", "ffmpeg"};

    std::mt19937 random(seed);
    std::uniform_real_distribution<double> point(1.0, 8.0);
    std::vector<double> kill_points;
    for (int i = 0; i < rounds; ++i) kill_points.push_back(point(random));
    std::printf("seed %u, %d kills per kind at 1-8 s (uniform)\n", seed, rounds);
    std::printf("%-14s %5s %8s %9s %7s %7s %6s  %s\n", "kind", "round", "kill at", "recorded", "kept", "ratio",
                "scan", "answer");

    const fs::path work = fs::temp_directory_path() / ("mivor-crash-bench-" + std::to_string(::getpid()));
    std::vector<std::pair<std::string, std::vector<Run>>> results;
    for (const auto& kind : kinds) {
        std::vector<Run> runs;
        for (int i = 0; i < rounds; ++i) {
            const fs::path home = work / (kind + "-" + std::to_string(i));
            fs::create_directories(home);
            Run run = kind == "ffmpeg" ? crash_ffmpeg(home, kill_points[size_t(i)])
                                       : crash_and_recover(kind, home, kill_points[size_t(i)]);
            std::printf("%-14s %5d %7.2fs %8.2fs %6.2fs %7.3f %5.1fs  %s; left: %s\n", kind.c_str(), i, run.kill_at,
                        run.recorded, run.kept, ratio(run), run.scan, run.answer.c_str(), run.left.c_str());
            std::fflush(stdout);
            runs.push_back(std::move(run));
            std::error_code ignored;
            fs::remove_all(home, ignored);
        }
        results.emplace_back(kind, std::move(runs));
    }
    std::printf("\nSummary (kept = readable seconds of what recovery offers; not offered counts as 0):\n");
    for (const auto& [kind, runs] : results) summarise(kind, runs);
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 0;
}
