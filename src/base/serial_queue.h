// A serial queue: one thread of its own runs the tasks posted to it, one at a
// time and in the order they were posted. A capture stream delivers each kind
// of sample on one of these, so a slow consumer of one kind never holds up
// another.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace base {

class SerialQueue {
public:
    // `name` names the thread (at most 15 bytes are kept). At most `capacity`
    // tasks wait; a post beyond that is refused. A thread that cannot be
    // started is a panic: nothing can be delivered without it.
    explicit SerialQueue(std::string name, size_t capacity = 1024);
    // Closes the queue: what was posted still runs, then the thread is joined.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Queues the task; false when the queue is full or closed. Thread-safe.
    bool post(std::function<void()> task);
    // Returns once every task posted before the call has run. Thread-safe;
    // never call it from a task of this same queue.
    void flush();
    // Refuses further posts, runs what is queued and joins the thread.
    // Thread-safe and idempotent; never call it from a task of this queue.
    void close();
    // True on this queue's own thread.
    bool on_queue() const;
    // Tasks refused because the queue was full.
    uint64_t refused() const;

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    size_t capacity_;
    uint64_t posted_ = 0;    // tasks accepted so far
    uint64_t finished_ = 0;  // tasks run so far
    uint64_t refused_ = 0;
    bool closed_ = false;
    std::thread thread_;
};

}  // namespace base
