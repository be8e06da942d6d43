/*
 * Rotates a segment-only ScreenCaptureKit recording through numbered movie files.
 * drain_recording_segments takes the recording lock and passes the active session to
 * drain_sck_segments. That function creates the RollingSegments state on first use, starts the
 * first output, and later swaps an aged output for a fresh one through start_next_sck_segment.
 * settle_segment then waits for the removed output's file, reads its metadata and verifies it
 * before the segment is answered. Once a start fails, rolling.failed stops all further rotation
 * for that recording.
 */
#include "video/macos/rolling_segments.h"

#include <cstdio>
#include <limits>
#include <system_error>

#include "base/private_dir.h"
#include "base/seam.h"
#include "base/utf8.h"
#include "telemetry/telemetry.h"
#include "video/macos/environment.h"
#include "video/macos/recording_slot.h"
#include "video/macos/stop.h"
#include "video/macos/system_info.h"
#include "video/verify_macos/verify.h"

namespace video::macos {
namespace {

using WallClock = std::chrono::system_clock;

// Milliseconds from `then` to `now`; none when the clock went backwards.
std::optional<uint64_t> millis_between(WallClock::time_point then, WallClock::time_point now) {
    // Checked before subtracting: a wall clock set back between the two points would give a
    // negative count, which the cast to uint64_t would turn into a huge value.
    if (now < then) return std::nullopt;
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count());
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
    // Clamps instead of wrapping: with a = max - 5 and b = 10, b exceeds max - a, so the result is
    // max.
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t recording_time_ms(const ScreenCaptureKitActive& session, WallClock::time_point now) {
    // A session clock that went backwards places the segment at 0 on the recording's time line.
    return millis_between(session.started_at, now).value_or(0);
}

// Waits until the removed output has finished the segment's file and answers the segment.
base::Result<VideoSegmentInfo> settle_segment(RollingSegmentOutput& segment, uint64_t end_ms) {
    // Reading the metadata before this reset would look at a file the output is still writing.
    segment.output.reset();  // returns once the file is finished
    auto settled = metadata_of_closed_movie(segment.path, std::nullopt);
    if (!settled) {
        const std::string message = "rolling segment did not finalize: " + settled.error();
        telemetry::report_message("sck_rolling_segment_finalize_failed", telemetry::Level::Warning, message);
        std::error_code ignored;
        // A segment that did not finalize is deleted, so no partial file stays among the answered
        // ones; a failed removal is ignored.
        std::filesystem::remove(segment.path, ignored);
        return std::unexpected(message);
    }
    // Only its telemetry matters here: the segment is answered whatever the verdict.
    verify_macos::verify_recording(segment.path, "rolling segment " + std::to_string(segment.index));
    return VideoSegmentInfo{
        .index = segment.index,
        .path = base::utf8::lossy_path(segment.path),
        .size_bytes = settled->size,
        .start_ms = segment.start_ms,
        .end_ms = end_ms,
    };
}

}  // namespace

RollingSegments RollingSegments::create(const std::filesystem::path& primary) {
    RollingSegments rolling;
    if (primary.has_parent_path()) {
        rolling.dir = primary.parent_path();
    } else if (auto own = base::private_dir_path()) {
        rolling.dir = *own;
    }
    const std::string stem = primary.stem().string();
    rolling.stem = !stem.empty() && base::utf8::is_valid(stem) ? stem : "mivor-recording";
    return rolling;
}

std::string segment_file_name(const std::string& stem, uint32_t index) {
    char number[16];
    // %04u pads to four digits but writes longer numbers in full: index 7 gives "0007", 123456
    // gives "123456". Sixteen bytes hold the ten digits of any uint32_t and the terminator.
    std::snprintf(number, sizeof number, "%04u", index);
    return stem + ".live-segment-" + number + ".mov";
}

base::Status start_next_sck_segment(platform::capture::CaptureStream& stream, RollingSegments& rolling,
                                    uint64_t start_ms) {
    // Never the working folder: without the private folder there is nowhere to write segments.
    if (rolling.dir.empty()) return base::fail("no private folder for the rolling segments");
    const Environment env = environment();
    const std::filesystem::path file = rolling.dir / segment_file_name(rolling.stem, rolling.next_index);
    std::error_code ignored;
    // A leftover file with the same name is cleared before the output writes there; removal errors
    // are ignored.
    std::filesystem::remove(file, ignored);
    // Asked once per recording: a rotation must not wait for a tool between two segments.
    if (!rolling.version_checked) {
        // An unknown version passes; only a known version below kRecordingOutputFromVersion fails.
        // The flag is set only after passing, so a refused system is asked again on a later call.
        if (const auto version = macos_major_version(); version && *version < kRecordingOutputFromVersion)
            return base::fail(
                "computer-audio recording needs the capture stream's recording output (capability level 15).");
        rolling.version_checked = true;
    }
    auto output = base::call_seam(env.add_recording_output, "recording-output factory", stream,
                                  platform::capture::RecordingOutputConfiguration{.path = file, .from_attach = true});
    if (!output) return base::fail("add rolling capture-stream recording output: ", output.error());
    rolling.current = RollingSegmentOutput{
        .output = std::move(*output),
        .path = file,
        .started_at = env.clock->wall(),
        .start_ms = start_ms,
        .index = rolling.next_index,
    };
    // Saturates at the uint32_t maximum instead of wrapping back to 0.
    if (rolling.next_index < std::numeric_limits<uint32_t>::max()) ++rolling.next_index;
    return {};
}

base::Result<std::vector<VideoSegmentInfo>> drain_sck_segments(ScreenCaptureKitActive& session, uint64_t length_ms,
                                                               bool forced) {
    using Segments = std::vector<VideoSegmentInfo>;
    // A length of 0 means no rotation unless forced, and a session with a live writer records one
    // movie and has no segments.
    if ((length_ms == 0 && !forced) || session.writer) return Segments{};
    // Created on the first drain when the start did not create it.
    if (!session.rolling) session.rolling = RollingSegments::create(session.path);
    RollingSegments& rolling = *session.rolling;
    if (rolling.failed) return Segments{};
    const base::Clock& clock = *environment().clock;

    if (!rolling.current) {
        // A forced drain with no running segment has nothing to end and must not start one.
        if (forced) return Segments{};
        if (auto started = start_next_sck_segment(*session.stream, rolling, recording_time_ms(session, clock.wall()));
            !started) {
            rolling.failed = true;
            return std::unexpected(started.error());
        }
        // The segment just started is too young to end.
        return Segments{};
    }

    const auto now = clock.wall();
    // Age runs from the output's own attach time, not from start_ms. A clock that went backwards
    // gives 0, so the segment waits for a later drain.
    const uint64_t age = millis_between(rolling.current->started_at, now).value_or(0);
    if (!forced && age < length_ms) return Segments{};

    // Moved out first because starting the next segment overwrites rolling.current.
    RollingSegmentOutput segment = std::move(*rolling.current);
    rolling.current.reset();
    const uint64_t since_start =
        millis_between(session.started_at, now).value_or(saturating_add(segment.start_ms, age));
    // Keeps end_ms above start_ms: with start_ms 5000 and since_start 5000, end_ms becomes 5001.
    const uint64_t end_ms = std::max(since_start, saturating_add(segment.start_ms, 1));

    // The next segment is attached before this one is removed, and this one ends where the next
    // begins on the stream's clock: no sample falls between the two.
    std::optional<std::string> next_failed;
    std::optional<platform::media::MediaTime> handover;
    if (!forced) {
        // The next segment starts at this one's end_ms, so the time line has no gap.
        if (auto started = start_next_sck_segment(*session.stream, rolling, end_ms); !started) {
            rolling.failed = true;
            next_failed = started.error();
        } else {
            handover = rolling.current->output->start_time();
        }
    }
    // With a handover, the old output stops at the new one's start time; a forced drain or a
    // failed start removes it at once.
    if (auto removed = handover ? segment.output->remove_at(*handover) : segment.output->remove(); !removed)
        return base::fail("remove rolling capture-stream recording output: ", removed.error());

    auto settled = settle_segment(segment, end_ms);
    if (!settled) return std::unexpected(settled.error());
    // Reported only after the ended segment is settled, so the drain still answers it;
    // rolling.failed stops later rotations.
    if (next_failed)
        telemetry::report_message("sck_rolling_segment_start_failed", telemetry::Level::Warning,
                                  "failed to start next rolling segment: " + *next_failed);
    return Segments{std::move(*settled)};
}

base::Result<std::vector<VideoSegmentInfo>> drain_recording_segments(uint64_t length_ms) {
    // The lock is held for the whole drain, including the wait in settle_segment.
    auto slot = RECORDING.lock();
    // No recording, or a recording on the screencapture backend, has no segments to drain.
    if (!*slot) return std::vector<VideoSegmentInfo>{};
    auto* session = std::get_if<ScreenCaptureKitActive>(&**slot);
    if (!session) return std::vector<VideoSegmentInfo>{};
    return drain_sck_segments(*session, length_ms, false);
}

}  // namespace video::macos
