/*
 * Stops a running screen recording and builds the answer for it. stop takes the active session out
 * of RECORDING under its lock and hands it to the back-end's own stop. For the recorder tool, the
 * stop interrupts the process and polls it until it exits. For the capture stream, it stops the
 * stream, drains the rolling segments and finishes the writer. Both paths end in finish_recording,
 * which finds the movie's size with one stat when nothing writes it any more, or with the settle
 * wait otherwise, then verifies the movie, measures the duration and deletes the breadcrumb. Write
 * failures and stream errors go in front of any defect the verification found.
 */
#include "video/macos/stop.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>

#include "base/log_text.h"
#include "base/files.h"
#include "base/utf8.h"
#include "screencapture_tool/command_line.h"
#include "telemetry/telemetry.h"
#include "video/fragmented_writer_macos/normalize.h"
#include "video/macos/environment.h"
#include "video/macos/tool_watch.h"
#include "video/segment_macos/readable_duration.h"
#include "video/verify_macos/verify.h"

namespace video::macos {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The tool has 30 s to finish its movie after the interrupt; it is looked at often, since the
// user waits for the stop's answer.
constexpr int kChildPolls = 3000;
// 3000 polls 10 ms apart make the 30 s window, counting sleep time only.
constexpr auto kChildPoll = 10ms;
// The settle wait sleeps at most 100 times 100 ms, about 10 s, before a file that exists is taken
// as it is; each confirmation adds its 1.5 s on top.
constexpr int kSettlePolls = 100;
constexpr auto kSettlePoll = 100ms;
constexpr auto kSettleConfirm = 1500ms;
constexpr int kEqualLooksBeforeConfirm = 3;  // the same size on four looks in a row
// Only the last 4096 bytes of the tool's output go to the log.
constexpr size_t kToolWordsLogged = 4096;

int64_t millis_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Clamped at 0, so a wall clock set back during the recording gives 0 instead of a wrapped
// unsigned value.
uint64_t millis_since(WallTime start, const base::Clock& clock) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall() - start).count();
    return elapsed < 0 ? 0 : uint64_t(elapsed);
}

// Puts what went wrong while writing the movie before any defect the check of the file found: the
// file may hold less than was recorded and still read well up to its last fragment.
void add_write_defect(VideoStopInfo& info, const std::string& failure) {
    // The write failure goes first: an existing defect "X" and the failure "disk full" give "The
    // recording could not be written in full: disk full; X".
    const std::string defect = "The recording could not be written in full: " + failure;
    info.video_defect = info.video_defect ? defect + "; " + *info.video_defect : defect;
}

// Interrupts the recorder tool, waits for it, and hands its movie to finish_recording; the tool's
// exit status and last words decide whether the stop fails or only adds a defect.
base::Result<VideoStopInfo> stop_screencapture(ScreencaptureActive& s, const Environment& env) {
    s.watch = {};  // the tool's end is the stop's from here on
    if (s.paused) {
        (void)s.child.signal(SIGCONT);
        s.paused = false;
    }
    (void)s.child.signal(SIGINT);
    const auto interrupted = std::chrono::steady_clock::now();
    std::optional<std::string> note;
    std::optional<int> status;
    // The loop ends at the first poll that sees an exit, since note is then set; a try_wait error
    // ends the stop at once.
    for (int poll = 0; poll < kChildPolls && !note; ++poll) {
        auto exited = s.child.try_wait();
        if (!exited) return base::fail("wait child: ", exited.error());
        if (*exited) {
            // The raw wait status, decoded below with WIFEXITED and WEXITSTATUS.
            status = **exited;
            note = "screencapture child exited with " + base::status_text(*status);
        } else {
            env.sleeper->sleep(kChildPoll);
        }
    }
    // After 3000 polls without an exit the tool is killed; status stays empty, so the failure
    // checks below are skipped and the movie goes to finish_recording as closed.
    if (!note) {
        s.child.kill_and_reap();
        note = "screencapture child did not exit within 30s of SIGINT and was force-killed";
    }
    base::log_line("[video] stop: screencapture ended ",
                   std::to_string(millis_between(interrupted, std::chrono::steady_clock::now())),
                   " ms after the interrupt");
    // What the tool said on standard output so far plus its remaining standard error; it serves
    // both the log and the tool's last words.
    const std::string said = s.said + s.child.take_stderr();
    if (const std::string_view trimmed = base::utf8::trim(said); !trimmed.empty()) {
        // Its last words: earlier chatter is of no use in our log.
        const std::string_view tail = trimmed.substr(trimmed.size() - std::min(trimmed.size(), kToolWordsLogged));
        base::log_line("[video] screencapture wrote: ", tail);
    }
    // A tool that failed and left no movie has nothing for the settle wait to find: its reason
    // is the answer, and the breadcrumb stays for recovery.
    if (status && !(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)) {
        // An empty file counts as no movie, as does a stat that finds no file; any other stat
        // error falls through to finish_recording, which reports it.
        const auto found = stat_file(s.path);
        if (found ? found->size == 0 : found.error().not_found) {
            const std::string reason = tool_last_words(said);
            return base::fail("The recording stopped before a movie was written: ",
                              found ? "output file is empty" : "output file missing", " (", *note,
                              reason.empty() ? "" : "; screencapture: " + reason, ")");
        }
    }
    // The tool has ended (or was killed): nothing writes its movie any more.
    auto info = finish_recording(s.path, s.state_path, s.started_at, {}, true, note, MovieWriting::Closed);
    // Exit code kExitMovieNotWritten still yields an answer when the movie is found, but with the
    // tool's last words as a write defect in front of the check's findings.
    if (info && status && WIFEXITED(*status) && WEXITSTATUS(*status) == screencapture_tool::kExitMovieNotWritten)
        add_write_defect(*info, tool_last_words(said));
    return info;
}

// Ends the capture and the rolling segments; fails only for a stop error that is not the
// stream having stopped already.
base::Result<std::vector<VideoSegmentInfo>> end_capture(ScreenCaptureKitActive& s) {
    // The stop error is kept instead of returned at once, so the rolling segments are drained even
    // when the stream failed to stop.
    std::optional<std::string> stop_error;
    bool already_stopped = false;
    if (auto stopped = s.stream->stop_capture(); !stopped) {
        stop_error = "stop capture stream: " + stopped.error().message;
        already_stopped = stopped.error().kind == platform::capture::StopFailure::AlreadyStopped;
    }

    std::vector<VideoSegmentInfo> segments;
    if (s.rolling) {
        // A failed drain is only reported to telemetry; the stop goes on with no segments.
        auto drained = drain_sck_segments(s, 0, true);
        if (drained)
            segments = std::move(*drained);
        else
            telemetry::report_message("sck_rolling_segments_finalize_failed", telemetry::Level::Warning,
                                      "failed to finalize rolling segments: " + drained.error());
    }
    if (stop_error) {
        // Only an AlreadyStopped failure is tolerated; any other stop error fails the stop and
        // drops the drained segments.
        if (!already_stopped) return std::unexpected(*stop_error);
        base::log_line("[video] capture stream was already stopped during finalize: ", *stop_error);
    }
    return segments;
}

// Ends the capture stream, finishes its writer, remuxes two or more audio tracks into one, and
// hands the result to finish_recording.
base::Result<VideoStopInfo> stop_sck(ScreenCaptureKitActive& s) {
    const auto began = std::chrono::steady_clock::now();
    auto segments = end_capture(s);
    const auto ended = std::chrono::steady_clock::now();
    if (!segments) return std::unexpected(segments.error());  // the writer stays unfinished, the breadcrumb stays
    // Takes the stream's reported error and leaves the shared slot empty.
    const std::optional<std::string> stream_error =
        SCK_STREAM_ERROR.with([](std::optional<std::string>& error) { return std::exchange(error, std::nullopt); });

    std::optional<std::string> note;
    std::optional<std::string> write_failure;
    // A writer that finished has closed the movie; one that did not may still hold it open.
    MovieWriting writing = MovieWriting::Closed;
    if (s.writer) {
        // The samples the stream never delivered are counted into the writer before it finishes.
        const auto undelivered = s.stream->dropped_samples();
        s.writer->count_undelivered(undelivered.screen, undelivered.audio, undelivered.microphone);
        // After a failed finish the movie is normalized only if its duration is still readable;
        // the failure becomes both the note and the write defect, and the settle wait is used
        // because the writer may still hold the file.
        if (auto finished = s.writer->finish(); !finished) {
            telemetry::report_message("sck_writer_finish_failed", telemetry::Level::Error,
                                      "fragmented recorder did not finish cleanly: " + finished.error());
            if (segment_macos::readable_duration_seconds(s.path)) normalize_sck_recording(s.path);
            note = stream_error ? *stream_error + "; " + finished.error() : finished.error();
            write_failure = finished.error();
            writing = MovieWriting::MaySettle;
        } else if (s.writer->audio_track_count() >= 2) {
            normalize_sck_recording(s.path);
        }
    }
    base::log_line("[video] stop: capture ended in ", millis_between(began, ended), " ms, movie written in ",
                   millis_between(ended, std::chrono::steady_clock::now()), " ms");
    // A movie is expected only when a writer exists; without one, finish_recording deletes the
    // movie path and sums the segments' sizes.
    auto info = finish_recording(s.path, s.state_path, s.started_at, std::move(*segments), s.writer.has_value(), note,
                                 writing);
    if (!info) return info;
    // The write defect goes in first and the stream error in front of it: stream error "S",
    // failure "W" and verification defect "V" give "S; The recording could not be written in full:
    // W; V".
    if (write_failure) add_write_defect(*info, *write_failure);
    if (stream_error) info->video_defect = info->video_defect ? *stream_error + "; " + *info->video_defect : *stream_error;
    return info;
}

}  // namespace

// The slot is emptied before the back-end stop runs, so even a failed stop leaves it empty; the
// lock is held until the stop returns.
base::Result<VideoStopInfo> stop() {
    auto slot = RECORDING.lock();
    if (!*slot) return base::fail("Not recording");
    Active active = std::move(**slot);
    slot->reset();
    const Environment env = environment();
    if (auto* s = std::get_if<ScreencaptureActive>(&active)) return stop_screencapture(*s, env);
    return stop_sck(std::get<ScreenCaptureKitActive>(active));
}

namespace {

// How long the movie plays, in milliseconds; 0 when it cannot be read.
uint64_t kept_ms(const fs::path& movie) {
    const auto seconds = segment_macos::readable_duration_seconds(movie);
    return seconds && *seconds > 0 ? uint64_t(std::llround(*seconds * 1000.0)) : 0;
}

}  // namespace

base::Result<VideoStopInfo> finish_recording(const fs::path& movie, const fs::path& state_path, WallTime started_at,
                                             std::vector<VideoSegmentInfo> segments, bool primary_movie_expected,
                                             const std::optional<std::string>& stop_note, MovieWriting writing) {
    const Environment env = environment();
    VideoStopInfo info{.path = base::utf8::lossy_path(movie)};
    if (primary_movie_expected) {
        const auto began = std::chrono::steady_clock::now();
        // Closed takes one stat; MaySettle waits for the size to stop changing. Either fails on a
        // missing movie and returns before the breadcrumb is removed, so the breadcrumb stays.
        auto settled = writing == MovieWriting::Closed
                           ? metadata_of_closed_movie(movie, stop_note)
                           : metadata_after_recording_flush(movie, stop_note, stat_file, *env.sleeper);
        if (!settled) return std::unexpected(settled.error());
        const auto found = std::chrono::steady_clock::now();
        info.size_bytes = settled->size;
        // The verification's findings become the defect sentence; the callers add write and stream
        // defects in front of it.
        info.video_defect = verify_macos::Integrity::describe(verify_macos::verify_recording(movie, "primary recording"));
        base::log_line("[video] stop: movie ", writing == MovieWriting::Closed ? "closed" : "settled", " after ",
                       std::to_string(millis_between(began, found)), " ms, checked in ",
                       std::to_string(millis_between(found, std::chrono::steady_clock::now())), " ms");
    } else {
        (void)base::remove_file_if_exists(movie);
        for (const auto& s : segments) info.size_bytes += s.size_bytes;
    }
    info.duration_ms = millis_since(started_at, *env.clock);
    // A writer that failed (a full disk) kept less than the wall clock says: the length is what
    // the movie plays.
    if (primary_movie_expected && stop_note) info.duration_ms = std::min(info.duration_ms, kept_ms(movie));
    info.segments = std::move(segments);
    (void)base::remove_file_if_exists(state_path);
    return info;
}

// errno is read right after stat fails; ENOENT alone counts as not found.
std::expected<FileMetadata, StatError> stat_file(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::unexpected(StatError{.not_found = errno == ENOENT, .text = base::last_os_error()});
    return FileMetadata{.size = uint64_t(info.st_size)};
}

static std::string movie_missing(const std::optional<std::string>& stop_note) {
    std::string error = "The recording stopped before a movie was written: output file missing";
    if (stop_note) error += " (" + *stop_note + ")";
    return error;
}

base::Result<FileMetadata> metadata_of_closed_movie(const fs::path& path, const std::optional<std::string>& stop_note,
                                                    const StatFile& stat) {
    // A single look: any stat error other than a missing file is reported with the system's text.
    auto found = stat(path);
    if (found) return *found;
    if (found.error().not_found) return std::unexpected(movie_missing(stop_note));
    return base::fail("stat output file: ", found.error().text);
}

base::Result<FileMetadata> metadata_after_recording_flush(const fs::path& path,
                                                          const std::optional<std::string>& stop_note) {
    return metadata_after_recording_flush(path, stop_note, stat_file, *environment().sleeper);
}

base::Result<FileMetadata> metadata_after_recording_flush(const fs::path& path,
                                                          const std::optional<std::string>& stop_note,
                                                          const StatFile& stat, base::Sleeper& sleeper) {
    // remembered is the last metadata seen and is the answer once the looks run out; equal_looks
    // counts looks in a row with the same non-zero size.
    std::optional<FileMetadata> remembered;
    std::optional<uint64_t> last_size;  // of the last look that found the file
    int equal_looks = 0;
    for (int poll = 0; poll < kSettlePolls; ++poll) {
        auto found = stat(path);
        // A stat error other than a missing file ends the wait at once; a missing file is looked
        // for again after 100 ms, leaving the count and last size as they were.
        if (!found && !found.error().not_found) return base::fail("stat output file: ", found.error().text);
        if (!found) {
            sleeper.sleep(kSettlePoll);
            continue;
        }
        const uint64_t size = found->size;
        // A zero size never counts. Sizes 10, 20, 20, 20, 20 give counts 0, 0, 1, 2, 3, so the
        // fifth look goes on to the confirmation.
        equal_looks = size > 0 && last_size == size ? equal_looks + 1 : 0;
        last_size = size;
        remembered = *found;
        if (equal_looks >= kEqualLooksBeforeConfirm) {
            // If the size is unchanged after 1.5 s, it is the answer; a changed size or a vanished
            // file restarts the count, and any other error ends the wait.
            sleeper.sleep(kSettleConfirm);
            auto again = stat(path);
            if (again && again->size == size) return *again;
            equal_looks = 0;
            if (again) {
                remembered = *again;
                last_size = again->size;
            } else if (again.error().not_found) {
                remembered.reset();
            } else {
                return base::fail("stat output file: ", again.error().text);
            }
            continue;  // the next look follows at once
        }
        sleeper.sleep(kSettlePoll);
    }
    // After 100 looks the last metadata seen is returned, even if its size was still changing or
    // is 0.
    if (remembered) return *remembered;
    // Every failed look that did not end the wait found no file: the file is missing.
    return std::unexpected(movie_missing(stop_note));
}

// Writes the remuxed movie beside the original (recording.mov becomes recording.normalizing.mov)
// and replaces the original by rename only after the result proves readable.
void normalize_sck_recording(const fs::path& movie) {
    fs::path temporary = movie;
    temporary.replace_extension("normalizing.mov");
    std::string error;
    if (auto done = fragmented_writer_macos::normalize_recording(movie, temporary); !done) {
        error = done.error();
    } else if (!segment_macos::readable_duration_seconds(temporary)) {
        error = "normalized recording is unreadable";
    } else {
        std::error_code renamed;
        fs::rename(temporary, movie, renamed);
        // Success returns here; every failure path falls through to deleting the temporary file
        // and reporting.
        if (!renamed) return;
        error = "replace live recording: " + base::os_error(renamed.value());
    }
    (void)base::remove_file_if_exists(temporary);
    telemetry::report_message("sck_recording_normalize_failed", telemetry::Level::Error,
                              "could not normalize the capture-stream recording (" + error +
                                  "); keeping the live file, whose microphone is on a second audio track");
}

}  // namespace video::macos
