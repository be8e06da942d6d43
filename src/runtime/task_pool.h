// A fixed set of worker threads running short jobs in the order they were posted. Jobs that wait
// for long (I/O, child processes, other threads) belong on the blocking pool.
#pragma once

#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/job_queue.h"

namespace runtime {

class TaskPool {
public:
    // Starts `workers` threads; a thread that cannot be started is a panic.
    explicit TaskPool(size_t workers);
    // close().
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues the job; after close() the job is dropped instead (a task's handle then reads
    // "task was cancelled"). Thread-safe.
    void post(Job job);
    // Refuses further jobs, drops the queued ones, lets running jobs finish and joins every
    // worker. Thread-safe and idempotent; never call it from one of this pool's jobs.
    void close();
    // Fixed at construction. Thread-safe.
    size_t workers() const { return threads_.size(); }

private:
    void work();

    detail::JobQueue queue_;
    std::mutex closing_;                // held while close() joins, so two closers never join one thread
    std::vector<std::thread> threads_;  // started in the constructor, joined by close()
};

}  // namespace runtime
