// The time line of a recording that the recorder tool may be paused in: while the process is
// stopped (SIGSTOP) nothing runs, and when it is continued (SIGCONT) the time it stood still
// is cut out, so the movie goes on from where it was paused without a frozen stretch.
//
// The continue is taken off the pending signals only here, under the time line's lock, and the
// cut it ends is recorded in the same step: every sample placed after a continue is placed on
// the cut time line, whichever thread runs first after it and however late the main thread
// takes its stop signal.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/media/samples.h"

namespace screencapture_tool {

using platform::media::MediaTime;

// Takes a continue that came since the last call off the pending signals: true once per continue
// (several that came meanwhile count as one).
using TakeContinue = std::function<bool()>;
using MonotonicNow = std::function<MediaTime()>;

// The recorder's: SIGCONT, blocked in every thread, taken without waiting.
bool take_continue_signal();

// Thread-safe.
class PauseTimeline {
public:
    // A stand-still shorter than `shortest` that ends with a continue is scheduling, not a pause.
    PauseTimeline(TakeContinue take_continue, MonotonicNow now, MediaTime shortest);

    // The process ran at `at` (a heartbeat, or a stop signal taken then): the latest such time
    // is where a pause begins. A continue not yet taken is cut first.
    void alive(MediaTime at);
    // A sample captured at `at`: its movie time, none when it falls inside a pause. A continue
    // not yet taken is cut first.
    std::optional<MediaTime> place(MediaTime at);

private:
    struct Pause {
        MediaTime from, to;
    };
    void take_continue_locked();
    void note_alive_locked(MediaTime at);

    const TakeContinue take_continue_;
    const MonotonicNow now_;
    const MediaTime shortest_;
    std::mutex mutex_;
    std::optional<MediaTime> last_alive_;
    std::vector<Pause> pauses_;
};

}  // namespace screencapture_tool
