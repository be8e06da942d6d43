// Data behind a lock, reachable only through the lock: a process-wide state
// (the active recording, its stream error) is a Guarded<T>, so no code can
// touch the data without holding the mutex.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace base {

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
