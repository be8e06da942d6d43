// Threads for work that blocks (screenshots, a recording's stop, HTTP, uploads, recovery scans):
// a thread is started when a job finds none idle, up to a cap; a thread idle for the keep-alive
// retires. Jobs beyond the cap wait in order.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <thread>

#include "runtime/job_queue.h"
#include "runtime/settings.h"

namespace runtime {

class BlockingPool {
public:
    // Reads max_blocking_threads, keep_alive, clock and clock_slice. Starts no thread yet.
    explicit BlockingPool(const Settings& settings);
    // close().
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Queues the job, starting a thread when none is idle and the cap allows; after close() the
    // job is dropped (its handle reads "task was cancelled"). A thread that cannot be started is a
    // panic. Thread-safe; jobs may post.
    void post(Job job);
    // Refuses further jobs, drops the queued ones, waits for the running ones and joins every
    // thread. Thread-safe and idempotent; never call it from one of this pool's jobs.
    void close();
    // Threads that have not retired. Thread-safe.
    size_t threads() const;

private:
    struct Worker {
        std::thread thread;
        bool retired = false;  // its loop has ended; the pool joins it
    };
    void work(Worker& self);
    // Retired workers taken out of the list under the lock, to be joined outside it.
    std::list<Worker> take_retired();

    Settings settings_;
    mutable detail::JobQueue queue_;  // its mutex also guards the counts and the worker list
    size_t live_ = 0;                 // workers not retired
    size_t idle_ = 0;                 // workers waiting for a job
    std::mutex closing_;              // held while close() joins
    std::list<Worker> workers_;       // started by post(), joined by post() once retired, or by close()
};

}  // namespace runtime
