#include "video/macos/start.h"

#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "base/log_text.h"
#include "base/dirs.h"
#include "base/files.h"
#include "base/numeric.h"
#include "base/process.h"
#include "base/utf8.h"
#include "screencapture_tool/command_line.h"
#include "screencapture_tool/parent.h"
#include "telemetry/telemetry.h"
#include "video/macos/bring_to_front.h"
#include "video/macos/environment.h"
#include "video/macos/persisted_state.h"
#include "video/macos/recording_slot.h"
#include "video/macos/rolling_segments.h"
#include "video/macos/system_info.h"
#include "video/macos/tool_watch.h"

namespace video::macos {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using fragmented_writer_macos::LiveWriter;

constexpr auto kWindowFrontWait = 150ms;
// How long a capture stream's start waits for the movie's first picture.
constexpr auto kFirstFrameWait = 2s;
// How long a start waits for the tool's first picture, and how often it looks.
constexpr auto kFirstPictureWait = 10s;
constexpr auto kFirstPictureLook = 10ms;
// Of what the recorder tool writes on standard error, only the end is kept: its reason for
// failing is the last thing it says.
constexpr size_t kToolStderrKept = 64 * 1024;


// What both branches need to know about the movie being started.
struct Recording {
    fs::path data_dir;
    fs::path movie;
    fs::path state_path;
    uint64_t started_at_ms = 0;
};

base::Status make_dir(const fs::path& dir, std::string_view context) {
    if (auto made = base::make_dirs(dir); !made) return base::fail(context, made.error());
    return {};
}

void persist(const Recording& r, const char* backend, std::optional<uint32_t> pid, bool with_audio) {
    const PersistedState state{
        .backend = backend,
        .path = base::utf8::lossy_path(r.movie),
        .pid = pid,
        .started_at_ms = r.started_at_ms,
        .with_audio = with_audio,
    };
    if (auto written = write_recording_state(r.data_dir, state); !written)
        telemetry::report_message("recording_state_persist_failed", telemetry::Level::Error,
                                  "failed to persist recording state: " + written.error());
}

// Waits until the tool says its movie has a first picture (nullopt) or ends first (its raw
// status). A tool still loading at the limit, on a very busy machine, is taken as started: the
// stop answers what became of it.
base::Result<std::optional<int>> wait_for_first_picture(base::Child& child, const Environment& env) {
    std::string said;
    for (auto waited = 0ms;; waited += kFirstPictureLook) {
        auto exited = child.try_wait();
        if (!exited || *exited) return exited;
        said += child.take_stdout();
        if (said.find(screencapture_tool::kFirstPictureWord) != std::string::npos || waited >= kFirstPictureWait)
            return std::nullopt;
        env.sleeper->sleep(kFirstPictureLook);
    }
}

// The child has exited before its first picture: what it said, or how it ended.
std::string early_exit_reason(base::Child& child, int raw_status) {
    const std::string said = child.take_stderr();
    const std::string_view trimmed = base::utf8::trim(said);
    if (!trimmed.empty()) return "screencapture: " + std::string(trimmed);
    return "screencapture exited immediately with " + base::status_text(raw_status);
}

base::Result<Active> start_screencapture(const Recording& r, const VideoScope& scope,
                                         const RecordingAudioOptions& options, StreamFailureHandler handler,
                                         const Environment& env) {
    auto args = screencapture_arguments(scope, options, r.movie, system_argument_services());
    if (!args) return std::unexpected(args.error());
    if (const auto* window = std::get_if<VideoScope::Window>(&scope.target)) {
        bring_window_app_to_front(window->window_id);
        env.sleeper->sleep(kWindowFrontWait);
    }
    // Standard output and error stay drained pipes for the child's whole life, keeping only their
    // end: output carries the word of its first picture, error the reason of an early exit, read
    // by the stop too, so that a warning the tool prints later can never block it, kill it with
    // SIGPIPE or fill our memory.
    auto child = spawn_screencapture(env.screencapture_tool, std::move(*args));
    if (!child)
        return base::fail("Couldn't start screencapture (", child.error(),
                          "). Mivor's recorder tool is missing or cannot run: install Mivor again.");
    auto exited = wait_for_first_picture(*child, env);
    if (!exited) {
        child->kill_and_reap();  // it may be recording: nothing would ever stop it
        return base::fail("check child: ", exited.error());
    }
    if (*exited) {
        const std::string reason = early_exit_reason(*child, **exited);
        return base::fail(reason, early_exit_advice(reason));
    }

    // What it said so far stays for the stop: a tool that fails right after the check says why.
    persist(r, kBackendScreencapture, uint32_t(child->pid()), options.microphone);
    const pid_t pid = child->pid();
    return ScreencaptureActive{
        .child = std::move(*child),
        .path = r.movie,
        .state_path = r.state_path,
        .started_at = env.clock->wall(),
        .watch = handler ? watch_tool(pid, std::move(handler)) : std::jthread(),
    };
}

base::Result<Active> start_sck(const Recording& r, const VideoScope& scope, const RecordingAudioOptions& options,
                               StreamFailureHandler handler, const Environment& env) {
    const WallTime started_at = env.clock->wall();
    SCK_STREAM_ERROR.with([](std::optional<std::string>& error) { error.reset(); });
    handler = first_failure_only(std::move(handler));
    auto built = build_sck_stream(scope, options, handler);
    if (!built) return std::unexpected(built.error());
    auto& stream = *built->stream;

    std::optional<LiveWriter> writer;
    auto fail_with_writer = [&](std::string error) -> base::Result<Active> {
        built->stream.reset();
        writer.reset();  // closes the movie before it is deleted
        (void)base::remove_file_if_exists(r.movie);
        return std::unexpected(std::move(error));
    };
    if (!options.segment_only) {
        auto created = LiveWriter::create(r.movie, built->width, built->height, options.computer, options.microphone);
        if (!created) return std::unexpected(created.error());
        writer = std::move(*created);
        // A movie that can no longer be written ends the recording now, not at the user's stop.
        if (handler)
            writer->on_failure([handler](const std::string& failure) { handler(write_failure_message(failure)); });
        if (auto attached = attach_writer_outputs(stream, *writer, options.computer, options.microphone); !attached)
            return fail_with_writer(attached.error());
    }
    // The first segment is attached before the capture starts, as the live writer is: it holds
    // the stream's first picture, the only one a still screen sends.
    std::optional<RollingSegments> rolling;
    if (options.segment_only) {
        rolling = RollingSegments::create(r.movie);
        if (auto first = start_next_sck_segment(stream, *rolling, 0); !first) {
            telemetry::report_message("sck_rolling_segment_start_failed", telemetry::Level::Warning,
                                      "failed to start initial rolling segment: " + first.error());
            rolling->failed = true;
        }
    }
    if (auto started = stream.start_capture(); !started) {
        const std::string error = "start capture stream: " + started.error();
        if (writer) return fail_with_writer(error);
        return std::unexpected(error);
    }
    // The start answers once the movie has its first picture, so that what the user is shown as
    // recording (state, timer, tray) is all in the movie. A capture slower than this still
    // records, and the start answers anyway.
    if (writer) (void)writer->wait_for_first_frame(kFirstFrameWait);

    persist(r, kBackendScreenCaptureKit, std::nullopt, options.microphone || options.computer);
    return ScreenCaptureKitActive{
        .stream = std::move(built->stream),
        .writer = std::move(writer),
        .rolling = std::move(rolling),
        .path = r.movie,
        .state_path = r.state_path,
        .started_at = started_at,
    };
}

}  // namespace

Backend choose_backend(const RecordingAudioOptions& options, std::optional<uint32_t> major_version) {
    if (options.segment_only && major_version)
        return options.computer || *major_version > 14 ? Backend::ScreenCaptureKit : Backend::Screencapture;
    return options.computer ? Backend::ScreenCaptureKit : Backend::Screencapture;
}

ArgumentServices system_argument_services() {
    return ArgumentServices{
        .microphone_available = microphone_device_available,
        .display_ordinal = display_ordinal_for_id,
        .warn = [](std::string_view line) { base::write_log_line(line); },
    };
}

base::Result<std::vector<std::string>> screencapture_arguments(const VideoScope& scope,
                                                               const RecordingAudioOptions& options,
                                                               const fs::path& movie,
                                                               const ArgumentServices& services) {
    std::vector<std::string> args{"-v", "-C", "-k"};
    if (options.microphone) {
        if (options.mic_device_id && !options.mic_device_id->empty()) {
            const auto id = base::parse_u32(*options.mic_device_id);
            if (!id) return base::fail("Invalid microphone device id: ", *options.mic_device_id);
            if (services.microphone_available(*id)) {
                args.insert(args.end(), {"-G", std::to_string(*id)});
            } else {
                services.warn("[video] selected microphone unavailable; falling back to default input");
                args.push_back("-g");
            }
        } else {
            args.push_back("-g");
        }
    }
    if (const auto* r = std::get_if<VideoScope::Region>(&scope.target)) {
        args.push_back("-R" + std::to_string(r->x) + "," + std::to_string(r->y) + "," + std::to_string(r->w) + "," +
                       std::to_string(r->h));
    } else if (const auto* w = std::get_if<VideoScope::Window>(&scope.target)) {
        args.push_back("-l" + std::to_string(w->window_id));
    } else if (const auto& f = std::get<VideoScope::Fullscreen>(scope.target); f.display_id) {
        if (const auto n = services.display_ordinal(*f.display_id)) args.push_back("-D" + std::to_string(*n));
    }
    // Absolute, so that no folder name beginning with "-" is read as an option.
    args.push_back(base::absolute_path(movie).string());
    return args;
}

base::Result<base::Child> spawn_screencapture(const fs::path& tool, std::vector<std::string> args) {
    base::Command command{.program = base::absolute_path(tool).string(), .args = std::move(args)};
    command.blocked_signals.assign(std::begin(screencapture_tool::kRecorderSignals),
                                   std::end(screencapture_tool::kRecorderSignals));
    // The tool ends its recording when this process ends: named here, since the kernel's word
    // comes when the starting thread ends, which may be a worker of ours.
    command.env_set.emplace_back(screencapture_tool::kParentVariable, std::to_string(::getpid()));
    return base::Child::spawn(command, base::Stdio{.out = base::StdioMode::Pipe,
                                                   .err = base::StdioMode::Pipe,
                                                   .keep_last = kToolStderrKept});
}

base::Status start_with_stream_failure_handler(const fs::path& data_dir, const VideoScope& scope,
                                               const RecordingAudioOptions& options, StreamFailureHandler handler) {
    auto slot = RECORDING.lock();
    if (*slot) return base::fail("A recording is already in progress");
    const Environment env = environment();

    const fs::path state_path = recording_state_path(data_dir);
    (void)base::remove_file_if_exists(state_path);  // no recording runs, so it belongs to none
    if (auto made = make_dir(data_dir, "create app data dir: "); !made) return made;
    if (auto made = make_dir(data_dir / "recordings", "create recordings dir: "); !made) return made;

    const auto since_epoch = env.clock->wall().time_since_epoch();
    if (since_epoch.count() < 0) return base::fail("the system clock is set before the Unix epoch");
    const auto t = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
    const Recording recording{
        .data_dir = data_dir,
        .movie = data_dir / "recordings" / ("mivor-" + std::to_string(t) + ".mov"),
        .state_path = state_path,
        .started_at_ms = t,
    };

    const std::optional<uint32_t> version = options.segment_only ? macos_major_version() : std::nullopt;
    auto active = choose_backend(options, version) == Backend::ScreenCaptureKit
                      ? start_sck(recording, scope, options, std::move(handler), env)
                      : start_screencapture(recording, scope, options, std::move(handler), env);
    if (!active) return std::unexpected(active.error());
    *slot = std::move(*active);
    return {};
}

}  // namespace video::macos
