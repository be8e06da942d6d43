// Data behind a lock, reachable only through the lock: a process-wide state
// (the active recording, its stream error) is a Guarded<T>, so no code can
// touch the data without holding the mutex.
#pragma once

#include <chrono>
#include <mutex>
#include <thread>
#include <optional>
#include <utility>

namespace base {

// Long enough for a status query to let go of a lock, far shorter than a start or a stop.
inline constexpr std::chrono::milliseconds kStatusQueryPatience{200};

template <class T>
class Guarded {
public:
    // Holds the mutex for its life and gives the data.
    class Lock {
    public:
        T* operator->() const { return data_; }
        T& operator*() const { return *data_; }

    private:
        friend class Guarded;
        Lock(std::unique_lock<std::mutex> lock, T* data) : lock_(std::move(lock)), data_(data) {}
        std::unique_lock<std::mutex> lock_;
        T* data_;
    };

    Guarded() = default;
    explicit Guarded(T initial) : data_(std::move(initial)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    Lock lock() { return Lock(std::unique_lock(mutex_), &data_); }
    // None while another thread holds the lock.
    std::optional<Lock> try_lock() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        return Lock(std::move(lock), &data_);
    }
    // The lock when it comes free within `patience`, polled every 5 ms; none otherwise. For
    // questions that must not queue behind a lock held for minutes.
    std::optional<Lock> try_lock_for(std::chrono::milliseconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            if (auto held = try_lock()) return held;
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    template <class F>
    decltype(auto) with(F&& f) {
        auto held = lock();
        return std::forward<F>(f)(*held);
    }

private:
    std::mutex mutex_;
    T data_{};
};

}  // namespace base
