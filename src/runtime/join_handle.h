// The two ends of one outcome: a JoinHandle that waits for or is told of a task's value, and the
// Completer a callback uses to deliver it. A command that finishes from a callback (a file
// picker's answer) hands a Completer to the callback and returns: no thread waits meanwhile.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/join_error.h"

namespace runtime {

// Work queued on a pool or timer; move-only so it may own what it captures.
using Job = std::move_only_function<void()>;

namespace detail {

// One outcome shared by its sender and its receiver; the first outcome set wins.
template <class T>
class State {
public:
    using Then = std::move_only_function<void(Joined<T>)>;

    // Stores the outcome, or hands it to the continuation on this thread. False when an
    // outcome was set before. Thread-safe.
    bool set(Joined<T> outcome) {
        Then then;
        {
            std::lock_guard lock(mutex_);
            if (settled_) return false;
            settled_ = true;
            if (then_) {
                then = std::move(then_);
            } else {
                outcome_.emplace(std::move(outcome));
            }
        }
        if (then) {
            then(std::move(outcome));
        } else {
            arrived_.notify_all();
        }
        return true;
    }

    Joined<T> wait() {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [&] { return outcome_.has_value(); });
        return take(lock);
    }

    void then(Then continuation) {
        std::unique_lock lock(mutex_);
        if (!outcome_) {
            then_ = std::move(continuation);
            return;
        }
        auto outcome = take(lock);
        continuation(std::move(outcome));
    }

    bool settled() const {
        std::lock_guard lock(mutex_);
        return settled_;
    }

private:
    // Moves the stored outcome out and lets go of the lock.
    Joined<T> take(std::unique_lock<std::mutex>& lock) {
        auto outcome = std::move(*outcome_);
        outcome_.reset();
        lock.unlock();
        return outcome;
    }

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    bool settled_ = false;
    std::optional<Joined<T>> outcome_;  // set and not yet taken
    Then then_;
};

// The sending end: sends once; going away unsent settles the outcome with `unsent`.
template <class T>
class Sender {
public:
    Sender(std::shared_ptr<State<T>> state, JoinError unsent) : state_(std::move(state)), unsent_(std::move(unsent)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) = delete;
    ~Sender() {
        if (state_) state_->set(std::unexpected(std::move(unsent_)));
    }

    bool send(Joined<T> outcome) const { return state_->set(std::move(outcome)); }

private:
    std::shared_ptr<State<T>> state_;
    JoinError unsent_;
};

}  // namespace detail

// The receiving end of a task, a blocking job or a completion. Dropping it detaches: the work
// still runs and its outcome is discarded. Use either join or on_done, once.
template <class T>
class JoinHandle {
public:
    explicit JoinHandle(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}

    // Blocks until the outcome arrives. Thread-safe, but a task on the task pool should not join
    // other task-pool work (with every worker joining, nothing is left to run it): it chains with
    // on_done instead.
    Joined<T> join() { return state_->wait(); }

    // Runs `continuation` with the outcome: at once on this thread when it has arrived, otherwise
    // on the thread that delivers it (a pool thread, a callback's thread). Keep it short and
    // take no lock the sender may hold; hand longer work to the runtime. Thread-safe.
    void on_done(std::move_only_function<void(Joined<T>)> continuation) { state_->then(std::move(continuation)); }

    // True once the outcome has arrived. Thread-safe.
    bool finished() const { return state_->settled(); }

private:
    std::shared_ptr<detail::State<T>> state_;
};

// Finishes one outcome from any thread; copies share it, so it fits a copyable callback. When the
// last copy goes away without a value, the waiter gets JoinError::dropped().
template <class T>
class Completer {
public:
    explicit Completer(std::shared_ptr<detail::State<T>> state)
        : sender_(std::make_shared<detail::Sender<T>>(std::move(state), JoinError::dropped())) {}

    // Delivers the value; false when a copy delivered first. Thread-safe.
    template <class... V>
    bool complete(V&&... value) const {
        if constexpr (std::is_void_v<T>) {
            static_assert(sizeof...(V) == 0);
            return sender_->send({});
        } else {
            return sender_->send(Joined<T>(std::in_place, std::forward<V>(value)...));
        }
    }

private:
    std::shared_ptr<detail::Sender<T>> sender_;
};

template <class T>
struct Completion {
    Completer<T> completer;
    JoinHandle<T> handle;
};

// A fresh outcome with both ends: give the completer to the callback, keep the handle.
template <class T>
Completion<T> make_completion() {
    auto state = std::make_shared<detail::State<T>>();
    return {Completer<T>(state), JoinHandle<T>(state)};
}

}  // namespace runtime
