/*
 * A one-shot flag under a mutex with a condition variable; waiters block on it in bounded slices
 * so each pause can report progress or check a deadline measured on an injected clock.
 */
#include "base/completion.h"

namespace base {

void Completion::signal() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    raised_.notify_all();
}

bool Completion::wait_for(std::chrono::nanoseconds slice) {
    std::unique_lock lock(mutex_);
    return raised_.wait_for(lock, slice, [this] { return signalled_; });
}

bool Completion::signalled() const {
    std::lock_guard lock(mutex_);
    return signalled_;
}

WaitEnd wait_in_slices(Completion& completion, const SliceWait& how) {
    const auto started = how.clock->monotonic();
    for (;;) {
        // Checked before the limit: a signal raised during the last slice ends the wait as
        // Signalled.
        if (completion.wait_for(how.slice)) return WaitEnd::Signalled;
        if (how.on_slice) how.on_slice();
        const auto whole_seconds =
            std::chrono::duration_cast<std::chrono::seconds>(how.clock->monotonic() - started);
        if (how.limit && whole_seconds >= *how.limit) return WaitEnd::TimedOut;
    }
}

std::function<void()> signaller(const std::shared_ptr<Completion>& completion) {
    return [completion] { completion->signal(); };
}

}  // namespace base
