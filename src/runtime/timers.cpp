/*
 * Runs timer closures from one watcher thread. That thread waits on changed_ for the earliest
 * deadline in pending_, a map ordered by deadline and then by the order timers were set. after
 * adds an entry and wakes the watcher, and close drops every entry and joins the thread. Each
 * TimerEntry is shared by the map and its handle. Whichever of firing, cancel and close takes the
 * closure first is the only one that gets it.
 */
#include "runtime/timers.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "base/panic.h"

namespace runtime {

namespace detail {

// The closure of one timer until it fires or is cancelled, whichever comes first.
struct TimerEntry {
    std::mutex mutex;
    std::optional<Job> closure;

    // The exchange under the entry's mutex leaves the closure empty, so a second take answers
    // nullopt.
    std::optional<Job> take() {
        std::lock_guard lock(mutex);
        return std::exchange(closure, std::nullopt);
    }
};

}  // namespace detail

bool TimerHandle::cancel() { return entry_->take().has_value(); }

Timers::Timers(const Settings& settings, std::function<void(Job)> deliver)
    : settings_(settings), deliver_(std::move(deliver)) {
    try {
        thread_ = std::thread([this] { watch(); });
    } catch (const std::system_error& e) {
        base::panic(std::string("start timer thread: ") + e.what());
    }
}

Timers::~Timers() { close(); }

TimerHandle Timers::after(std::chrono::nanoseconds delay, Job closure) {
    auto entry = std::make_shared<detail::TimerEntry>();
    entry->closure.emplace(std::move(closure));
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            // Emptied at once, so cancel on the returned handle answers false and the closure is
            // never handed on.
            entry->take();
            return TimerHandle(entry);
        }
        // next_order_ breaks ties between equal deadlines: two timers due at one instant fire in
        // the order they were set.
        pending_.emplace(Key{settings_.clock->monotonic() + delay, next_order_++}, entry);
    }
    changed_.notify_one();  // the new timer may be due before the one being waited for
    return TimerHandle(entry);
}

void Timers::close() {
    decltype(pending_) dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // The closures are emptied after the lock is released, so their captures are destroyed
        // without holding mutex_.
        dropped.swap(pending_);
    }
    changed_.notify_all();
    // A handle may outlive the runtime: what the closures captured goes now.
    for (auto& [key, entry] : dropped) entry->take();
    std::lock_guard joining(closing_);
    if (thread_.joinable()) thread_.join();
}

void Timers::watch() {
    std::unique_lock lock(mutex_);
    while (!closed_) {
        if (pending_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto now = settings_.clock->monotonic();
        const auto first = pending_.begin();
        if (first->first.first > now) {
            // Never sleeps longer than clock_slice. With the 1 h default, a deadline 3 s away
            // waits 3 s, but a clock moved by a test is only seen after the slice or a notify.
            changed_.wait_for(lock, std::min<std::chrono::nanoseconds>(first->first.first - now, settings_.clock_slice));
            continue;
        }
        auto entry = std::move(first->second);
        pending_.erase(first);
        lock.unlock();
        // Runs without mutex_, so after() is not blocked by deliver_. A timer cancelled since it
        // was erased yields nothing.
        if (auto closure = entry->take()) deliver_(std::move(*closure));
        lock.lock();
    }
}

}  // namespace runtime
