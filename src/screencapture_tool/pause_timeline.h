// The time line of a recording that the recorder tool may be paused in: while the process is
// stopped (SIGSTOP) nothing runs, and when it is continued (SIGCONT) the time it stood still
// is cut out, so the movie goes on from where it was paused without a frozen stretch.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "platform/media/samples.h"

namespace screencapture_tool {

using platform::media::MediaTime;

// Thread-safe.
class PauseTimeline {
public:
    // A sample was captured at `at`: the latest such time is where a pause begins.
    void seen(MediaTime at);
    // The process was continued at `now`. A stand-still longer than `least` since the last
    // sample seen is a pause: it is cut out of the time line.
    void continued(MediaTime now, MediaTime least);
    // The movie time of a sample captured at `at`; none when it falls inside a pause.
    std::optional<MediaTime> map(MediaTime at) const;

private:
    struct Pause {
        MediaTime from, to;
    };
    mutable std::mutex mutex_;
    std::optional<MediaTime> last_seen_;
    std::vector<Pause> pauses_;
};

}  // namespace screencapture_tool
