/*
 * Runs posted tasks on one worker thread that the constructor starts. post appends to the deque
 * under the mutex and wakes the worker. run pops one task, runs it with the mutex released, then
 * counts it and wakes every waiter. flush waits on that same condition variable. close sets the
 * closed flag, and the worker returns only after the deque is empty.
 */
#include "base/serial_queue.h"

#include <pthread.h>

#include <system_error>

#include "base/panic.h"

namespace base {

SerialQueue::SerialQueue(std::string name, size_t capacity) : capacity_(capacity) {
    try {
        // Started in the body, so every member the worker reads already exists.
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        panic("start serial queue thread " + name + ": " + e.what());
    }
    // Thread names hold 15 bytes plus the terminator; a longer name makes the naming call fail.
    name.resize(std::min<size_t>(name.size(), 15));
    ::pthread_setname_np(thread_.native_handle(), name.c_str());
}

SerialQueue::~SerialQueue() { close(); }

bool SerialQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        if (tasks_.size() >= capacity_) {
            ++refused_;
            return false;
        }
        tasks_.push_back(std::move(task));
        ++posted_;
    }
    changed_.notify_all();
    return true;
}

void SerialQueue::flush() {
    std::unique_lock lock(mutex_);
    // Tasks posted after this snapshot are not waited for: with posted_ at 7, flush returns once
    // finished_ reaches 7.
    const uint64_t target = posted_;
    changed_.wait(lock, [&] { return finished_ >= target; });
}

void SerialQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
    // A close from one of the queue's own tasks only marks it closed, since a thread cannot join
    // itself.
    if (thread_.joinable() && !on_queue()) thread_.join();
}

bool SerialQueue::on_queue() const { return std::this_thread::get_id() == thread_.get_id(); }

uint64_t SerialQueue::refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

void SerialQueue::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return closed_ || !tasks_.empty(); });
        if (tasks_.empty()) return;  // closed and drained
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // whatever the task captured goes before the next one runs
        lock.lock();
        ++finished_;
        changed_.notify_all();
    }
}

}  // namespace base
