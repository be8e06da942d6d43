#include "video/macos/orphan.h"

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <system_error>

#include "base/files.h"
#include "base/utf8.h"
#include "screencapture_tool/command_line.h"
#include "telemetry/telemetry.h"
#include "video/derived_path.h"
#include "video/fragmented_writer_macos/normalize.h"
#include "video/macos/environment.h"
#include "video/macos/recording_slot.h"
#include "video/macos/unrecoverable_orphan.h"
#include "video/recording_files.h"
#include "video/segment_macos/export_passthrough.h"
#include "video/segment_macos/readable_duration.h"

namespace video::macos {
namespace fs = std::filesystem;
using telemetry::Level;
namespace {

using namespace std::chrono_literals;
using video::kMinimumOrphanBytes;

constexpr int kStaleToolProbes = 300;
constexpr auto kStaleToolProbeInterval = 100ms;

bool is_same_file(const fs::path& a, const fs::path& b) {
    std::error_code ignored;
    return fs::equivalent(a, b, ignored);
}

fs::path proc_entry(pid_t pid, const char* name) {
    return fs::path("/proc") / std::to_string(pid) / name;
}

// True when the process runs our recorder tool. After a reboot the breadcrumb's pid may belong
// to anyone, so nothing else is ever signalled.
bool runs_recorder_tool(pid_t pid, const Environment& env) {
    std::error_code error;
    const auto executable = fs::read_symlink(proc_entry(pid, "exe"), error);
    if (error) return false;
    const auto& tool = env.screencapture_tool;
    const fs::path programs[] = {tool, tool.parent_path() / screencapture_tool::kRecorderProgram};
    // An update since the crash replaced the program file: the link names the old one.
    constexpr std::string_view kReplaced = " (deleted)";
    const auto& text = executable.native();
    const auto replaced = text.ends_with(kReplaced) ? std::optional(fs::path(text.substr(0, text.size() - kReplaced.size())))
                                                     : std::nullopt;
    for (const auto& program : programs) {
        if (is_same_file(executable, program)) return true;
        if (replaced && *replaced == fs::weakly_canonical(program, error)) return true;
    }
    return false;
}

// Alive and not yet ended: a zombie has ended, even while nobody has reaped it yet.
bool is_running(pid_t pid) {
    if (::kill(pid, 0) != 0) return false;
    auto stat = base::read_file(proc_entry(pid, "stat"));
    if (!stat) return true;
    const auto name_end = stat->rfind(')');  // "PID (NAME) STATE …"; the name may hold anything
    return name_end == std::string::npos || name_end + 2 >= stat->size() || (*stat)[name_end + 2] != 'Z';
}

// A recorder tool that outlived the program that started it: SIGCONT and SIGINT make it finish
// the movie, which is then waited for, at most 30 s. It is never killed.
void finish_stale_tool(const PersistedState& state, const Environment& env) {
    if (state.backend == kBackendScreenCaptureKit || !state.pid || *state.pid == 0 || *state.pid > INT_MAX) return;
    const auto pid = pid_t(*state.pid);
    if (!is_running(pid) || !runs_recorder_tool(pid, env)) return;
    // A tool left paused cannot act on the interrupt until it runs again; continued later, it
    // would rewrite the movie already offered.
    ::kill(pid, SIGCONT);
    ::kill(pid, SIGINT);
    for (int probe = 0; probe < kStaleToolProbes && is_running(pid); ++probe)
        env.sleeper->sleep(kStaleToolProbeInterval);
}

RecoveryInfo offer(const PersistedState& state, std::string path, uint64_t size_bytes) {
    return {std::move(path), size_bytes, state.started_at_ms, state.with_audio, state.share_id};
}

std::optional<double> readable(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(path, error)) return std::nullopt;
    return segment_macos::readable_duration_seconds(path);
}

// An unreadable movie of the capture stream: a passthrough copy often plays where the movie
// does not; what cannot be copied is set aside. Answers the copy, or nothing.
std::optional<RecoveryInfo> remux_or_set_aside(const fs::path& data_dir, const fs::path& state_path,
                                               const PersistedState& state, const fs::path& movie, uint64_t size) {
    const auto copy = sibling_path(movie, "recovered.mov");
    if (auto exported = segment_macos::export_passthrough(movie, copy, std::nullopt); !exported) {
        telemetry::report_message("sck_orphan_remux_failed", Level::Warning,
                                  "capture-stream orphan remux failed: " + exported.error());
    } else if (readable(copy)) {
        const uint64_t copy_size = base::file_size_or(copy, size);
        remove_recording_file(data_dir, movie);
        base::remove_file_quietly(state_path);
        telemetry::report_message("sck_orphan_remuxed", Level::Info,
                                  "recovered capture-stream orphan (size_bytes=" + std::to_string(copy_size) + ")");
        return offer(state, base::utf8::lossy_path(copy), copy_size);
    } else {
        remove_recording_file(data_dir, copy);
        telemetry::report_message("sck_orphan_remux_unusable_output", Level::Warning,
                                  "capture-stream orphan remux produced no readable output");
    }
    (void)preserve_unrecoverable_sck_orphan(data_dir, movie, size, state.started_at_ms, state.share_id);
    base::remove_file_quietly(state_path);
    return std::nullopt;
}

std::optional<RecoveryInfo> recover_stream_movie(const fs::path& data_dir, const fs::path& state_path,
                                                 const PersistedState& state, const fs::path& movie, uint64_t size) {
    if (size < kMinimumOrphanBytes) {
        (void)preserve_unrecoverable_sck_orphan(data_dir, movie, size, state.started_at_ms, state.share_id);
        base::remove_file_quietly(state_path);
        return std::nullopt;
    }
    if (segment_macos::readable_duration_seconds(movie)) {
        auto offered = normalize_sck_orphan(state_path, state, movie, size);
        return offer(state, std::move(offered.path), offered.size_bytes);
    }
    return remux_or_set_aside(data_dir, state_path, state, movie, size);
}

}  // namespace

base::Result<std::optional<RecoveryInfo>> recover_orphan(const fs::path& data_dir) {
    const auto state_path = recording_state_path(data_dir);
    std::error_code error;
    if (!fs::exists(fs::symlink_status(state_path, error))) return std::nullopt;
    auto bytes = base::read_regular_file(state_path, base::kStateFileCap);
    auto state = bytes ? decode_persisted_state(*bytes) : std::unexpected(bytes.error());
    if (!state) {
        base::remove_file_quietly(state_path);
        return std::nullopt;
    }
    finish_stale_tool(*state, environment());

    // Only a movie of the recordings folder is recovered: a breadcrumb naming nothing, a
    // folder, a device or a file elsewhere (which no recording writes) is dropped, and what it
    // names is never moved, remuxed or deleted.
    const fs::path movie(state->path);
    if (!is_recording_file(data_dir, movie)) {
        base::remove_file_quietly(state_path);
        return std::nullopt;
    }
    const uint64_t size = base::file_size_or(movie, 0);
    if (state->backend == kBackendScreenCaptureKit)
        return recover_stream_movie(data_dir, state_path, *state, movie, size);
    // The recorder tool finished (or was cut short in) its movie: offered as it is.
    if (size >= kMinimumOrphanBytes) return offer(*state, state->path, size);
    remove_recording_file(data_dir, movie);
    base::remove_file_quietly(state_path);
    return std::nullopt;
}

OfferedFile normalize_sck_orphan(const fs::path& state_path, const PersistedState& state, const fs::path& movie,
                                 uint64_t size_bytes) {
    const std::string name = movie.filename().native();
    if (base::utf8::is_valid(name) && name.ends_with(".recovered.mov"))
        return {base::utf8::lossy_path(movie), size_bytes};  // an earlier scan's work

    const auto normalized_path = sibling_path(movie, "recovered.mov");
    auto normalized = fragmented_writer_macos::normalize_recording(movie, normalized_path, *environment().clock);
    const auto duration = normalized ? readable(normalized_path) : std::nullopt;
    const auto data_dir = state_path.parent_path();
    if (!duration) {
        remove_recording_file(data_dir, normalized_path);
        telemetry::report_message(
            "sck_orphan_normalize_failed", Level::Warning,
            "could not normalize a readable capture-stream orphan: " +
                (normalized ? std::string("normalized orphan is unreadable") : normalized.error()));
        return {base::utf8::lossy_path(movie), size_bytes};
    }
    const uint64_t normalized_size = base::file_size_or(normalized_path, size_bytes);
    PersistedState repointed = state;
    repointed.path = base::utf8::lossy_path(normalized_path);
    // The source goes only once the breadcrumb names its replacement: a crash in between
    // leaves a breadcrumb naming a file that exists.
    if (auto written = base::write_file_atomic(state_path, encode_persisted_state(repointed)); written)
        remove_recording_file(data_dir, movie);
    else
        telemetry::report_message("recording_state_persist_failed", Level::Warning,
                                  "failed to repoint recovery state at the normalized orphan: " + written.error());
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.1f", *duration);
    telemetry::report_message("sck_orphan_recovered", Level::Info,
                              "recovered a fragmented capture-stream orphan (" + std::string(seconds) +
                                  "s, size_bytes=" + std::to_string(normalized_size) + ")");
    return {repointed.path, normalized_size};
}

void discard_orphan(const fs::path& data_dir, const fs::path& file) {
    remove_recording_file(data_dir, file);
    // The running recording's breadcrumb is what would bring it back after a crash.
    if (!recording_may_be_active()) base::remove_file_quietly(recording_state_path(data_dir));
}

}  // namespace video::macos
