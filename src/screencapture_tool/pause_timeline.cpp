#include "screencapture_tool/pause_timeline.h"

#include <algorithm>

namespace screencapture_tool {

void PauseTimeline::seen(MediaTime at) {
    std::lock_guard lock(mutex_);
    if (!last_seen_ || *last_seen_ < at) last_seen_ = at;
}

void PauseTimeline::continued(MediaTime now, MediaTime least) {
    std::lock_guard lock(mutex_);
    if (!last_seen_ || now - *last_seen_ <= least) return;
    pauses_.push_back(Pause{*last_seen_, now});
    last_seen_ = now;
}

std::optional<MediaTime> PauseTimeline::map(MediaTime at) const {
    std::lock_guard lock(mutex_);
    MediaTime cut{0};
    for (const auto& p : pauses_) {
        if (at <= p.from) break;
        if (at < p.to) return std::nullopt;
        cut += p.to - p.from;
    }
    return at - cut;
}

}  // namespace screencapture_tool
