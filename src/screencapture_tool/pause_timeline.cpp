#include "screencapture_tool/pause_timeline.h"

#include <signal.h>

#include <ctime>

namespace screencapture_tool {

bool take_continue_signal() {
    sigset_t continued;
    sigemptyset(&continued);
    sigaddset(&continued, SIGCONT);
    const timespec at_once{};
    return ::sigtimedwait(&continued, nullptr, &at_once) == SIGCONT;
}

PauseTimeline::PauseTimeline(TakeContinue take_continue, MonotonicNow now, MediaTime shortest)
    : take_continue_(std::move(take_continue)), now_(std::move(now)), shortest_(shortest) {}

// The pause runs from the last moment the process was seen running to now, read after the
// continue was taken: a sample captured after this moment lies past the cut, one captured
// before it inside the cut (sound buffered while stopped, a picture taken on waking).
void PauseTimeline::take_continue_locked() {
    if (!take_continue_()) return;
    const MediaTime now = now_();
    if (!last_alive_ || now - *last_alive_ <= shortest_) return;
    pauses_.push_back(Pause{*last_alive_, now});
    last_alive_ = now;
}

void PauseTimeline::note_alive_locked(MediaTime at) {
    if (!last_alive_ || *last_alive_ < at) last_alive_ = at;
}

void PauseTimeline::alive(MediaTime at) {
    std::lock_guard lock(mutex_);
    take_continue_locked();
    note_alive_locked(at);
}

std::optional<MediaTime> PauseTimeline::place(MediaTime at) {
    std::lock_guard lock(mutex_);
    take_continue_locked();
    MediaTime cut{0};
    for (const auto& p : pauses_) {
        if (at <= p.from) break;
        if (at < p.to) return std::nullopt;
        cut += p.to - p.from;
    }
    note_alive_locked(at);
    return at - cut;
}

}  // namespace screencapture_tool
