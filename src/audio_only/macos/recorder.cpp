/*
 * Runs one audio-only recording at a time in the published RECORDING slot. start checks the
 * sources and the capability level, then, while holding the slot's lock, prepares the folders,
 * creates the session, writes the breadcrumb and starts capture before storing the Active. stop
 * takes the Active out and ends the capture, then extracts the audio, or keeps the movie when a
 * cut-short capture cannot be extracted. It repoints the breadcrumb at the result and repairs
 * quiet audio, and it deletes the breadcrumb only once the file's size is known. Failures the
 * session reports land in a shared slot that stop reads.
 */
#include "audio_only/macos/recorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <utility>

#include "base/dirs.h"
#include "base/files.h"
#include "base/json/write.h"
#include "base/seam.h"
#include "base/utf8.h"
#include "telemetry/telemetry.h"
#include "video/macos/system_info.h"

namespace audio_only::macos {
namespace fs = std::filesystem;

// Derives the published summary: true while an Active is held.
bool holds_recording(const std::optional<Active>& slot) { return slot.has_value(); }

base::Published<std::optional<Active>, bool> RECORDING{holds_recording};

namespace {

using WallClock = std::chrono::system_clock;

// Clamps to 0 when the clock went backwards, so the count never underflows; then at 10 s and now
// at 9 s gives 0.
uint64_t millis_since(WallClock::time_point then, WallClock::time_point now) {
    return now < then ? 0 : uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count());
}

base::Result<fs::path> prepare_dirs(const Environment& env) {
    auto dir = env.app_data_dir();
    if (!dir) return base::fail("resolve app data dir: ", dir.error());
    if (auto made = base::make_dirs(*dir); !made) return base::fail("create app data dir: ", made.error());
    // An existing breadcrumb means an earlier note is still being saved or awaits recovery, and
    // starting would write over it. symlink_status also sees a dangling link.
    if (fs::exists(fs::symlink_status(*dir / kStateFileName)))
        return base::fail("A previous audio recording is still being saved or awaiting recovery.");
    if (auto made = base::make_dirs(*dir / "recordings"); !made)
        return base::fail("create recordings dir: ", made.error());
    return dir;
}

FailureHandler failure_handler(FailureSlot slot, FailureNotice notice) {
    // Runs on the session's thread: it reports the failure, stores the description for stop to
    // take, then calls the caller's notice if one was given.
    return [slot = std::move(slot), notice = std::move(notice)](const std::string& description) {
        telemetry::report_message("macos_audio_only_recording_failed", telemetry::Level::Error, description);
        slot->with([&](std::optional<std::string>& s) { s = description; });
        if (notice) notice(description);
    };
}

base::Result<Active> start_capture(const video::RecordingAudioOptions& options, FailureNotice on_failure,
                                   const Environment& env) {
    auto dir = prepare_dirs(env);
    if (!dir) return std::unexpected(dir.error());
    const auto now = env.clock->wall();
    // A clock before the epoch gives no valid millisecond stamp for the file name or the
    // breadcrumb.
    if (now < WallClock::time_point{}) return base::fail("system clock is before the Unix epoch");
    const uint64_t started_ms = millis_since({}, now);
    // The name embeds the start time, so a start 5000 ms after the epoch gives a movie whose name
    // ends in "-5000.mov".
    const fs::path movie = *dir / "recordings" / ("mivor-audio-" + std::to_string(started_ms) + ".mov");

    // An unknown version passes this check; only a reported version below the output's first level
    // fails.
    if (const auto version = env.major_version(); version && *version < video::macos::kRecordingOutputFromVersion)
        return base::fail("audio-only recording needs the capture stream's recording output (capability level 15).");
    SessionConfiguration config{.computer_audio = options.computer, .microphone = options.microphone, .path = movie};
    // An empty device id leaves microphone_id unset, which means the default microphone.
    if (options.microphone && options.mic_device_id && !options.mic_device_id->empty())
        config.microphone_id = video::macos::screen_capture_kit_microphone_id(*options.mic_device_id);
    auto failure = std::make_shared<base::Guarded<std::optional<std::string>>>();
    auto session =
        base::call_seam(env.create_session, "audio capture session", config, failure_handler(failure, std::move(on_failure)));
    if (!session) return std::unexpected(session.error());

    const std::string path = base::utf8::lossy_path(movie);
    // The breadcrumb is written before capture starts, so a crash while recording leaves it naming
    // the movie. It is removed again if starting fails.
    if (auto written = persist_recovery_state(*dir, path, started_ms); !written)
        return std::unexpected(written.error());
    if (auto started = (*session)->start_capture(); !started) {
        std::error_code ignored;
        fs::remove(*dir / kStateFileName, ignored);
        return base::fail("start audio capture stream: ", started.error());
    }
    // started_at is read after capture has started, so the duration leaves out setup, while the
    // file name and the breadcrumb use the earlier stamp.
    return Active{
        .session = std::move(*session),
        .path = path,
        .app_data_dir = *dir,
        .started_at = env.clock->wall(),
        .failure = std::move(failure),
    };
}

// Steps 3 to 7 of a stop: what went wrong while recording or ending it; true when the audio
// may be cut short.
// How the capture ended: cut short (by a failure of its own or a failed stop) and why.
struct Ended {
    bool truncated = false;
    std::string reason;
};

Ended end_capture(Active& active) {
    using platform::capture::StopFailure;
    // Only a failure other than the capture or output having stopped or gone by itself counts.
    std::optional<std::string> stop_error, remove_error;
    // remove_output runs even when stop_capture failed. AlreadyStopped means the capture or output
    // ended by itself and does not count as an error here.
    if (auto stopped = active.session->stop_capture(); !stopped && stopped.error().kind != StopFailure::AlreadyStopped)
        stop_error = "stop audio capture stream: " + stopped.error().message;
    if (auto removed = active.session->remove_output(); !removed && removed.error().kind != StopFailure::AlreadyStopped)
        remove_error = "remove audio recording output: " + removed.error().message;

    Ended ended;
    // Takes and clears the session's failure under its guard. That failure becomes the reason; a
    // stop error becomes the reason only when no failure came first.
    if (auto failure = active.failure->with([](std::optional<std::string>& s) { return std::exchange(s, std::nullopt); })) {
        telemetry::report_message("macos_audio_only_partial_capture", telemetry::Level::Warning,
                                  "recording ended unexpectedly; preserving partial audio: " + *failure);
        ended = {true, *failure};
    }
    if (stop_error) {
        telemetry::report_message("macos_audio_only_stop_capture", telemetry::Level::Warning,
                                  "stop capture failed; attempting partial audio recovery: " + *stop_error);
        if (!ended.truncated) ended = {true, *stop_error};
    }
    // A failed output removal is only reported and does not mark the audio as cut short.
    if (remove_error)
        telemetry::report_message("macos_audio_only_remove_recording_output", telemetry::Level::Warning, *remove_error);
    return ended;
}

// A failed repair is reported but never fails the stop, and the audio is delivered unboosted. A
// gain is logged with one decimal, so 12.345 dB appears as 12.3.
void repair_quietly(const Environment& env, const fs::path& audio) {
    auto repaired = base::call_seam(env.repair_extracted_audio, "quiet-audio repair", audio);
    if (!repaired) {
        telemetry::report_message("recording_audio_repair_failed", telemetry::Level::Warning,
                                  "quiet-audio repair failed for audio-only recording: " + repaired.error());
    } else if (*repaired) {
        char gain[32];
        std::snprintf(gain, sizeof gain, "%.1f", double(**repaired));
        telemetry::breadcrumb("recording_audio_repaired", telemetry::Level::Info,
                              std::string("boosted near-silent audio-only recording (gain_db=") + gain + ")");
    }
}

}  // namespace

base::Status start(const video::RecordingAudioOptions& options, FailureNotice on_failure) {
    const Environment env = environment();
    if (!options.microphone && !options.computer)
        return base::fail("Audio-only recording requires at least one audio source");
    // Computer audio needs a reported level of 15 or more. Here an unknown version is refused,
    // unlike in the general check in start_capture.
    if (options.computer) {
        const auto version = env.major_version();
        if (!version || *version < 15)
            return base::fail(
                "Computer audio capture needs capability level 15, which this installation does not report. "
                "Reinstall Mivor or turn off Computer audio.");
    }
    // The lock is held through start_capture, so a second start either waits or finds the slot
    // full.
    auto slot = RECORDING.lock();
    if (*slot) return base::fail("An audio recording is already in progress");
    auto active = start_capture(options, std::move(on_failure), env);
    if (!active) return std::unexpected(active.error());
    *slot = std::move(*active);
    return {};
}

base::Result<AudioOnlyStopInfo> stop() {
    const Environment env = environment();
    auto slot = RECORDING.lock();
    if (!*slot) return base::fail("Not recording");
    // The slot is emptied before the slow stop work, so is_recording turns false at once. A new
    // start is still refused by prepare_dirs while the breadcrumb remains.
    Active active = std::move(**slot);
    slot->reset();

    AudioOnlyStopInfo info;
    const Ended ended = end_capture(active);
    info.truncated_by_device_loss = ended.truncated;
    const auto now = env.clock->wall();
    info.duration_ms = millis_since(active.started_at, now);

    const fs::path movie = active.path;
    auto audio = base::call_seam(env.extract_audio, "audio extraction", movie);
    // A recording cut short by its movie (a full disk) leaves no room for the extract either:
    // the movie itself, audio alone and playable up to its last fragment, is the voice note.
    if (!audio && info.truncated_by_device_loss) {
        // A disk full from the start leaves a movie with no sound in it: there is no voice note to
        // keep or to offer again. The empty movie and the breadcrumb go, and the stop says why.
        if (!env.playable_seconds || !env.playable_seconds(movie)) {
            std::error_code ignored;
            fs::remove(movie, ignored);
            base::remove_file_quietly(audio_state_path(active.app_data_dir));
            return base::fail("nothing of the voice note could be written: ", ended.reason);
        }
        // The movie itself becomes the result, with its own MIME type, and goes through the same
        // breadcrumb and size steps.
        telemetry::report_message("macos_audio_only_extract_failed", telemetry::Level::Warning,
                                  "kept the recorded movie as the voice note: extract audio track: " + audio.error());
        info.mime = "video/quicktime";
        audio = movie;
    }
    if (!audio) return base::fail("extract audio track: ", audio.error());
    // Cut short, the note is as long as what was kept, not as the wall clock says.
    if (info.truncated_by_device_loss && env.playable_seconds) {
        const auto kept = env.playable_seconds(*audio);
        // Rounded to whole milliseconds, and the smaller of the wall time and the playable length
        // wins: 61.2 s of wall time with 58.4567 s playable gives 58457 ms.
        const uint64_t kept_ms = kept && *kept > 0 ? uint64_t(std::llround(*kept * 1000.0)) : 0;
        info.duration_ms = std::min(info.duration_ms, kept_ms);
    }
    info.path = base::utf8::lossy_path(*audio);
    // The breadcrumb is repointed at the result before the movie is deleted, so a crash in between
    // leaves it naming a file that still exists.
    if (auto written = persist_recovery_state(active.app_data_dir, info.path, millis_since({}, active.started_at));
        !written)
        return std::unexpected(written.error());
    // When the movie is itself the voice note, it is neither deleted nor repaired.
    if (*audio != movie) {
        std::error_code ignored;
        fs::remove(movie, ignored);
        repair_quietly(env, *audio);
    }

    auto size = base::file_size(*audio);
    // A failed stat returns an error with the breadcrumb still on disk, so recovery can offer the
    // file later.
    if (!size) return base::fail("stat audio output: ", size.error());
    info.size_bytes = *size;
    // The note is whole: nothing is left to recover, and the next note may start. The front end
    // takes it from this answer, or finds it in the recordings folder at its next start.
    base::remove_file_quietly(audio_state_path(active.app_data_dir));
    return info;
}

bool is_recording() { return RECORDING.summary(); }

bool recording_may_be_active() {
    // If the lock cannot be had within the patience, a recording is treated as possibly active, so
    // discard_orphan keeps the breadcrumb.
    auto held = RECORDING.try_lock_for(base::kStatusQueryPatience);
    return !held || (*held)->has_value();
}

// Size and duration go out as JSON numbers, and the mime field is whatever stop set.
base::json::Value to_json(const AudioOnlyStopInfo& info) {
    return base::json::Object{
        {"path", info.path},
        {"size_bytes", base::json::Value(info.size_bytes)},
        {"duration_ms", base::json::Value(info.duration_ms)},
        {"mime", info.mime},
        {"truncated_by_device_loss", info.truncated_by_device_loss},
    };
}

}  // namespace audio_only::macos
