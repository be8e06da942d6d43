// Data behind a lock, like Guarded<T>, plus a small summary of it that anyone may read without
// the lock. Every holder of the lock republishes the summary just before letting go, so the
// summary always shows the data as the last holder left it, and a reader never waits behind a
// holder that keeps the lock for long (a recording's stop holds its slot for minutes).
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/guarded.h"

namespace base {

template <class T, class Summary>
    requires std::is_trivially_copyable_v<Summary>
class Published {
public:
    using Summarize = Summary (*)(const T&);

    // Holds the lock for its life and gives the data; publishes the summary on release.
    class Lock {
    public:
        Lock(Lock&& other) noexcept : inner_(std::move(other.inner_)), owner_(std::exchange(other.owner_, nullptr)) {}
        Lock& operator=(Lock&&) = delete;
        ~Lock() {
            if (owner_ != nullptr) owner_->summary_.store(owner_->summarize_(*inner_));
        }
        T* operator->() const { return inner_.operator->(); }
        T& operator*() const { return *inner_; }

    private:
        friend class Published;
        Lock(typename Guarded<T>::Lock inner, Published* owner) : inner_(std::move(inner)), owner_(owner) {}
        typename Guarded<T>::Lock inner_;  // released after the destructor's body has published
        Published* owner_;
    };

    // Until the lock is first released the summary is Summary{}: that of the data's initial value.
    explicit Published(Summarize summarize) : summarize_(summarize) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    Lock lock() { return Lock(data_.lock(), this); }
    std::optional<Lock> try_lock() { return wrap(data_.try_lock()); }
    std::optional<Lock> try_lock_for(std::chrono::milliseconds patience) { return wrap(data_.try_lock_for(patience)); }
    template <class F>
    decltype(auto) with(F&& f) {
        auto held = lock();
        return std::forward<F>(f)(*held);
    }

    // The summary as the last holder of the lock left the data; never waits.
    Summary summary() const { return summary_.load(); }

private:
    std::optional<Lock> wrap(std::optional<typename Guarded<T>::Lock> held) {
        if (!held) return std::nullopt;
        return Lock(std::move(*held), this);
    }

    Guarded<T> data_;
    Summarize summarize_;
    std::atomic<Summary> summary_{};
};

}  // namespace base
