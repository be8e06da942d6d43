/*
 * Builds the single command table that the dispatch looks names up in. Each row ties a command
 * name to a mode, an answer kind, a label, a body and the arguments it reads. The recording
 * engine's and the application's rows are made here; the other groups come from their own builders
 * and are appended in a fixed order on first use. Bodies that need the shell reach it through
 * shell_of, so on a host without one they skip the main-window and recorder-clock steps and still
 * run. Lookups go through select, which compares only names of the same byte length.
 */
#include "dispatch/table.h"

#include <array>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "audio_only/macos/recorder.h"
#include "commands/audio_only.h"
#include "commands/capture_targets.h"
#include "commands/file_reading.h"
#include "commands/library_import.h"
#include "commands/main_window_out_of_captures.h"
#include "commands/recorder_controls_replay.h"
#include "commands/recording.h"
#include "commands/recording_post_processing.h"
#include "commands/recovery.h"
#include "commands/screenshots.h"
#include "dispatch/kept_bodies.h"
#include "dispatch/row_groups.h"
#include "dispatch/shell_host.h"
#include "video/audio_options.h"
#include "video/macos/control.h"
#include "video/macos/system_info.h"
#include "video/scope.h"

namespace dispatch {

namespace {

using A = AnswerKind;
using M = Mode;
using namespace arg;

// Reader functions named as constants so they can stand as template arguments of Record and
// OptRecord, which read the "scope" and "audio" records of a call.
constexpr auto kVideoScope = video::read_video_scope;
constexpr auto kAudioOptions = video::read_audio_options;

// Bodies that take the application handle only for the events they send.
auto events_of(Host* app) { return app->events(); }

// The shell's application handle, where the main window lives; none for a host without a shell.
const platform::shell::App* shell_of(Host* host) {
    // A host that is not a ShellHost yields null here, and every caller then skips its main-window
    // or recorder-clock step.
    auto* shell = dynamic_cast<ShellHost*>(host);
    return shell ? &shell->app() : nullptr;
}

// A display or region screenshot, taken with the main window out of its pixels.
template <class Body>
auto without_main_window(Host* host, Body&& body) {
    // The guard exists only under a shell and lives until this function returns, so it is in place
    // for the whole of body() and its destructor runs after the capture's result is made.
    std::optional<commands::MainWindowOutOfShot> hold;
    if (const auto* app = shell_of(host)) hold.emplace(*app);
    return body();
}

// A recorder's start as it answers: the recorder controls count the recording from this moment,
// not from when the page, told later, shows them.
base::Status stamped_start(Host* host, base::Status started) {
    // The start is recorded only when a shell exists and the start succeeded; the start's own
    // status is answered unchanged either way.
    if (const auto* app = shell_of(host); app && started) commands::remember_recording_started(*app);
    return started;
}

// A pause or resume as the recorder answers it: the controls' clock stands still or goes on from
// this moment (main thread, as Sync rows run).
base::Status paused_as_told(Host* host, base::Status done, bool paused) {
    // Same shape as stamped_start: paused is true for the pause row and false for the resume row,
    // and a failed pause or resume leaves the controls' clock untouched.
    if (const auto* app = shell_of(host); app && done) commands::remember_recording_paused(*app, paused);
    return done;
}

using Use = commands::MediaUse;

// The engine's bodies on a movie or picture a page names: opened as fs_read_bytes opens it and
// read through that descriptor for as long as the body runs.
template <class Body>
auto on_media(const std::string& path, Use use, Body&& body)
    -> decltype(body(std::declval<const commands::OpenedMedia&>())) {
    // The opened media is held by value here, so it lives until body returns. On an open failure,
    // the error is moved into the body's own result type, so each row keeps a single answer type
    // and body never runs.
    auto media = commands::open_media(path, use);
    if (!media) return std::unexpected(std::move(media.error()));
    return body(*media);
}

// Rows are pushed in the order below; since select returns the first row of a given name, an
// earlier duplicate would shadow a later one.
std::vector<Row> recording_engine_rows() {
    std::vector<Row> rows;
    // Screenshots and targets.
    rows.push_back(row<A::Raw>(
        "capture_region", M::Blocking, commands::kCaptureRegionTask,
        [](Host* host, int32_t x, int32_t y, uint32_t w, uint32_t h) {
            // The coordinates are captured by reference; they stay alive because the inner lambda
            // runs inside without_main_window before this call returns.
            return without_main_window(host, [&] { return commands::capture_region(x, y, w, h); });
        },
        App{}, I32{"x"}, I32{"y"}, U32{"w"}, U32{"h"}));
    rows.push_back(row<A::Raw>(
        "capture_screenshot", M::Blocking, commands::kCaptureScreenshotTask,
        [](Host* host, std::optional<uint32_t> display) {
            return without_main_window(host, [&] { return commands::capture_screenshot(display); });
        },
        App{}, OptU32{"displayId"}));
    // There is no App{} argument, so capture_window gets only the window id and the main window is
    // not taken out of this shot.
    rows.push_back(row<A::Raw>("capture_window", M::Blocking, commands::kCaptureWindowTask, commands::capture_window,
                               U32{"windowId"}));
    // Post-processing: each reads or rewrites whole movies, so none runs on the main thread.
    rows.push_back(row<A::Json>(
        "compress_recording_if_large", M::Blocking, "compress recording task: ",
        [](Host* app, const std::string& path) {
            // The Derive rows hand their body media.input(); the Read rows below use media.reads,
            // or the named path and descriptor.
            return on_media(path, Use::Derive, [&](const commands::OpenedMedia& media) {
                return commands::compress_recording_if_large(*events_of(app), media.input());
            });
        },
        App{}, Text{"filePath"}));
    // Sync rows run on the main thread; the Host argument fills App{} and the body ignores it.
    rows.push_back(row<A::Null>(
        "delete_audio_only_file", M::Sync, "",
        [](Host*, const std::string& path) { return commands::delete_audio_only_file(path); }, App{},
        Text{"filePath"}));
    rows.push_back(row<A::Null>(
        "discard_recording_file", M::Sync, "",
        [](Host*, const std::string& path) { return commands::discard_recording_file(path); }, App{},
        Text{"filePath"}));
    rows.push_back(row<A::Json>("drain_recording_video_segments", M::Blocking, "drain segments task: ",
                                commands::drain_recording_video_segments, U64{"segmentDurationMs"}));
    rows.push_back(row<A::Json>(
        "extract_audio_chunks_from_recording", M::Blocking, "extract audio chunks task: ",
        [](const std::string& path, uint64_t chunk, uint64_t duration) {
            return on_media(path, Use::Derive, [&](const commands::OpenedMedia& media) {
                return commands::extract_audio_chunks_from_recording(media.input(), chunk, duration);
            });
        },
        Text{"filePath"}, U64{"chunkDurationMs"}, U64{"durationMs"}));
    rows.push_back(row<A::Json>(
        "extract_audio_from_recording", M::Blocking, "extract audio task: ",
        [](const std::string& path) {
            return on_media(path, Use::Derive, [](const commands::OpenedMedia& media) {
                return commands::extract_audio_from_recording(media.input());
            });
        },
        Text{"filePath"}));
    // Key frames are written to a file as they are made and answered from it: 60 frames of a
    // large movie as one document of numbers once took more than a gigabyte.
    rows.push_back(row<A::JsonFile>(
        "extract_keyframes", M::Blocking, "extract keyframes task: ",
        [](const std::string& path) {
            return on_media(path, Use::Read,
                            [](const commands::OpenedMedia& media) { return commands::extract_keyframes(media.reads); });
        },
        Text{"videoPath"}));
    rows.push_back(row<A::JsonFile>(
        "extract_keyframes_at_times", M::Blocking, "extract keyframes task: ",
        [](const std::string& path, const std::vector<double>& times) {
            return on_media(path, Use::Read, [&](const commands::OpenedMedia& media) {
                return commands::extract_keyframes_at_times(media.reads, times);
            });
        },
        Text{"videoPath"}, F64List{"timesSecs"}));
    rows.push_back(row<A::Json>(
        "extract_video_segments_from_recording", M::Blocking, "extract video segments task: ",
        [](const std::string& path, uint64_t segment, uint64_t duration) {
            return on_media(path, Use::Derive, [&](const commands::OpenedMedia& media) {
                return commands::extract_video_segments_from_recording(media.input(), segment, duration);
            });
        },
        Text{"filePath"}, U64{"segmentDurationMs"}, U64{"durationMs"}));
    rows.push_back(row<A::Null>("focus_window_app", M::Sync, "", commands::focus_window_app, U32{"windowId"}));
    rows.push_back(row<A::JsonBytes>(
        "generate_video_poster", M::Blocking, "generate poster task: ",
        [](const std::string& path, uint32_t max_dim) {
            return on_media(path, Use::Read, [&](const commands::OpenedMedia& media) {
                // Unlike the other Read rows, this body gets the opened path as text and the open
                // descriptor's raw number, which stays valid because media outlives the call.
                return commands::generate_video_poster(media.named.string(), max_dim, {}, media.file.fd.get());
            });
        },
        Text{"filePath"}, U32{"maxDim"}));
    rows.push_back(row<A::Null>(
        "open_recording", M::MainThread, "",
        [](Host*, const std::string& path) { return commands::open_recording(path); }, App{}, Text{"filePath"}));
    rows.push_back(row<A::Json>("media_duration", M::Blocking, "media duration task: ",
                                [](const std::string& path) { return commands::media_duration(path); },
                                Text{"path"}));
    rows.push_back(row<A::Json>(
        "get_recording_recovery", M::Blocking, "recording recovery task: ",
        [](Host*) { return commands::get_recording_recovery(); }, App{}));
    // A folder a page can fill (600 segments in a few seconds) takes long to read: never on the main thread.
    rows.push_back(row<A::Json>("list_recording_files", M::Blocking, "list recording files task: ",
                                [] { return commands::list_recording_files(); }));
    rows.push_back(row<A::Null>(
        "release_recording_file", M::Sync, "",
        [](Host*, const std::string& path) { return commands::release_recording_file(path); }, App{},
        Text{"filePath"}));
    rows.push_back(row<A::Json>(
        "get_unrecoverable_recording_notice", M::Sync, "",
        [](Host*) { return commands::get_unrecoverable_recording_notice(); }, App{}));
    // Status queries: answered from the recorders' status, never behind a start or a stop.
    rows.push_back(row<A::Json>("is_audio_only_recording", M::Sync, "", commands::is_audio_only_recording));
    rows.push_back(row<A::Json>("is_video_paused", M::Sync, "", commands::is_video_paused));
    rows.push_back(row<A::Json>("is_video_recording", M::Sync, "", commands::is_video_recording));
    rows.push_back(row<A::Json>("list_recording_audio_inputs", M::Sync, "", commands::list_recording_audio_inputs));
    // The pause's status goes through paused_as_told, so the controls' clock stops at the moment
    // the recorder confirms, and only on success.
    rows.push_back(row<A::Null>(
        "pause_video_recording", M::Sync, "",
        [](Host* host) { return paused_as_told(host, commands::pause_video_recording(), true); }, App{}));
    rows.push_back(row<A::Raw>(
        "read_audio_only_file_bytes", M::Blocking, "read audio file task: ",
        [](Host*, const std::string& path) { return commands::read_audio_only_file_bytes(path); }, App{},
        Text{"filePath"}));
    rows.push_back(row<A::Json>(
        "repair_recording_audio_if_quiet", M::Blocking, "repair audio task: ",
        [](Host* app, const std::string& path) {
            return on_media(path, Use::Derive, [&](const commands::OpenedMedia& media) {
                return commands::repair_recording_audio_if_quiet(*events_of(app), media.input());
            });
        },
        App{}, Text{"filePath"}));
    rows.push_back(row<A::Null>(
        "resume_video_recording", M::Sync, "",
        [](Host* host) { return paused_as_told(host, commands::resume_video_recording(), false); }, App{}));
    rows.push_back(row<A::Null>("set_recording_share_id", M::Sync, "", commands::set_recording_share_id,
                                Text{"shareId"}));
    // Starts wait for the recorder to come up (a tool's early exit, the stream's first frames).
    rows.push_back(row<A::Null>(
        "start_audio_only_recording", M::Blocking, "start audio recording task: ",
        [](Host* app, const video::RecordingAudioOptions& audio) {
            // The clock is stamped only after the start returns successfully, that is, after the
            // wait for the recorder to come up.
            return stamped_start(app, commands::start_audio_only_recording(events_of(app), audio));
        },
        App{}, Record<kAudioOptions>{"audio"}));
    rows.push_back(row<A::Null>(
        "start_video_recording", M::Blocking, "start recording task: ",
        [](Host* app, const video::VideoScope& scope, bool with_audio,
           const std::optional<video::RecordingAudioOptions>& options) {
            // The main window stays out of the movie, also when the user brings it back meanwhile.
            const auto* shell = shell_of(app);
            // The window is taken out before the start, so the first frames already lack it.
            if (shell) commands::main_window_out_of_recording(*shell, scope);
            auto started = commands::start_video_recording(events_of(app), scope, with_audio, options);
            // On a failed start, the window comes back only if no video recording is running, so a
            // recording already underway keeps it hidden.
            if (!started && shell && !commands::is_video_recording()) commands::main_window_back_after_recording(*shell);
            return stamped_start(app, std::move(started));
        },
        App{}, Record<kVideoScope>{"scope"}, Bool{"withAudio"}, OptRecord<kAudioOptions>{"audioOptions"}));
    rows.push_back(row<A::Json>("stop_audio_only_recording", M::Blocking, "stop audio recording task: ",
                                commands::stop_audio_only_recording));
    rows.push_back(row<A::Json>(
        "stop_video_recording", M::Blocking, "stop recording task: ",
        [](Host* host) {
            // Stop first, then check: if the recorder still reports recording after the stop, the
            // window stays hidden; the stop's own answer is returned either way.
            auto stopped = commands::stop_video_recording();
            const auto* shell = shell_of(host);
            if (shell && !commands::is_video_recording()) commands::main_window_back_after_recording(*shell);
            return stopped;
        },
        App{}));
    return rows;
}

std::vector<Row> application_rows() {
    std::vector<Row> rows;
    // One lambda serves both capability names, so the two commands always answer the same report
    // for the running macOS major version.
    const auto capabilities = [] { return recording_capabilities(video::macos::macos_major_version); };
    rows.push_back(row<A::Json>("audio_only_recording_capabilities", M::Sync, "", capabilities));
    rows.push_back(row<A::Json>("recording_capabilities", M::Sync, "", capabilities));
    rows.push_back(row<A::Null>("cancel_upload", M::Sync, "", cancel_upload, Text{"tempId"}));
    rows.push_back(row<A::Raw>("capture_window_thumbnail", M::Blocking, "capture thumbnail task: ",
                               commands::capture_window_thumbnail, U32{"windowId"}, U32{"maxDim"}));
    rows.push_back(row<A::Null>("exit_after_recording_save", M::Sync, "",
                                [](Host* app) { return exit_after_recording_save(*app); }, App{}));
    rows.push_back(row<A::Json>("is_audio_only_paused", M::Sync, "", is_audio_only_paused));
    // The two status functions are passed uncalled, so is_recording_active decides when and
    // whether to ask each.
    rows.push_back(row<A::Json>("is_recording_active", M::Sync, "", [] {
        return is_recording_active(commands::is_video_recording, commands::is_audio_only_recording);
    }));
    rows.push_back(row<A::Json>("list_monitors", M::Sync, "", commands::list_monitors));
    // A listing asks the X server about every top-level window: off the main thread.
    rows.push_back(row<A::Json>("list_windows", M::Blocking, "list windows task: ", commands::list_windows));
    rows.push_back(row<A::Null>("pause_audio_only_recording", M::Sync, "", pause_audio_only_recording));
    rows.push_back(row<A::Null>("resume_audio_only_recording", M::Sync, "", resume_audio_only_recording));
    return rows;
}

// select refuses any name shorter than kShortestName or longer than kLongestName bytes before
// touching the table; by_length has kLongestName + 1 slots, so a length can index it directly.
constexpr size_t kShortestName = 11;
constexpr size_t kLongestName = 37;

// Owns every row plus an index of pointers into rows, grouped by name length; it is built once and
// never changed afterwards, which keeps those pointers valid.
struct Table {
    std::vector<Row> rows;
    // Rows by the byte length of their names.
    std::array<std::vector<const Row*>, kLongestName + 1> by_length;

    Table() {
        // Groups are appended in this order, which is also the order select searches within a
        // length.
        rows = recording_engine_rows();
        for (auto& r : application_rows()) rows.push_back(std::move(r));
        for (auto& r : picker_rows()) rows.push_back(std::move(r));
        for (auto& r : settings_rows()) rows.push_back(std::move(r));
        for (auto& r : mainwin_rows()) rows.push_back(std::move(r));
        for (auto& r : permission_rows()) rows.push_back(std::move(r));
        for (auto& r : backend_rows()) rows.push_back(std::move(r));
        for (auto& r : uploads_rows()) rows.push_back(std::move(r));
        for (auto& r : tray_rows()) rows.push_back(std::move(r));
        for (auto& r : account_rows()) rows.push_back(std::move(r));
        for (auto& r : hud_rows()) rows.push_back(std::move(r));
        for (auto& r : panels_rows()) rows.push_back(std::move(r));
        for (auto& r : addons_rows()) rows.push_back(std::move(r));
        // The index is filled only after the last push_back, since any earlier growth of rows
        // could move the elements and leave stale pointers; each name must be at most kLongestName
        // bytes to index by_length.
        for (const auto& r : rows) by_length[r.name.size()].push_back(&r);
    }
};

const Table& table() {
    // This is a function-local static, so the first caller of rows, select or streams_body builds
    // the table once, and concurrent first calls wait for that one construction.
    static const Table instance;
    return instance;
}

}  // namespace

// The span views the static table, so it stays valid for the rest of the program.
std::span<const Row> rows() { return table().rows; }

// Example: "list_windows" is 12 bytes, inside the bounds, so only the rows in by_length[12] are
// compared byte for byte; a 50-byte name returns null at once.
const Row* select(std::string_view name) {
    if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
    for (const Row* r : table().by_length[name.size()])
        if (std::memcmp(r->name.data(), name.data(), name.size()) == 0) return r;
    return nullptr;
}

// An unknown name answers false rather than failing, so callers can ask before knowing whether the
// command exists.
bool streams_body(std::string_view name) {
    const Row* row = select(name);
    return row != nullptr && row->streams_body;
}

}  // namespace dispatch
