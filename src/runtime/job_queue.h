// The queue of jobs a pool's threads take from, and how a pool closes it.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "runtime/join_handle.h"

namespace runtime::detail {

struct JobQueue {
    std::mutex mutex;
    std::condition_variable changed;  // a job arrived, or the queue closed
    std::deque<Job> jobs;
    bool closed = false;

    // Refuses further jobs and drops the queued ones. Dropping settles their handles, whose
    // continuations may post again, so it happens after the lock is let go.
    void close() {
        std::deque<Job> dropped;
        {
            std::lock_guard lock(mutex);
            closed = true;
            dropped.swap(jobs);
        }
        changed.notify_all();
    }
};

}  // namespace runtime::detail
