/*
 * Runs posted jobs on a fixed set of threads that share one queue, guarded by its mutex and
 * condition variable. post appends a job and wakes one worker. Each worker waits until the queue
 * is closed or non-empty, then runs the front job without the lock. close closes the queue and
 * joins every worker.
 */
#include "runtime/task_pool.h"

#include <system_error>

#include "base/panic.h"

namespace runtime {

TaskPool::TaskPool(size_t workers) {
    threads_.reserve(workers);
    try {
        for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error& e) {
        base::panic(std::string("start runtime worker: ") + e.what());
    }
}

TaskPool::~TaskPool() { close(); }

void TaskPool::post(Job job) {
    {
        std::lock_guard lock(queue_.mutex);
        if (queue_.closed) return;  // `job` goes out of scope here, after the lock
        queue_.jobs.push_back(std::move(job));
    }
    queue_.changed.notify_one();
}

void TaskPool::close() {
    queue_.close();
    std::lock_guard joining(closing_);
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void TaskPool::work() {
    std::unique_lock lock(queue_.mutex);
    while (true) {
        queue_.changed.wait(lock, [&] { return queue_.closed || !queue_.jobs.empty(); });
        // Checked before the jobs: once closed, a worker leaves even with jobs still queued, and
        // those are never run.
        if (queue_.closed) return;
        auto job = std::move(queue_.jobs.front());
        queue_.jobs.pop_front();
        // Unlocked while the job runs so post and the other workers are not held up by it.
        lock.unlock();
        job();
        job = nullptr;  // what the job captured goes before the next one runs
        lock.lock();
    }
}

}  // namespace runtime
