/*
 * Runs posted jobs on sender threads, capped at `senders`, which post starts only as waiting plus
 * running jobs outnumber them. Threads take jobs from one mutex-guarded deque and wait on `ready_`
 * while it is empty. The destructor sets `stopping_`, which both ends idle senders and is what
 * running jobs see through their `stopping` callback.
 */
#include "backend/chunk_pool.h"

#include "backend/environment.h"

#include <algorithm>

namespace backend {

ChunkPool::ChunkPool(std::size_t senders, std::size_t queue_limit)
    : senders_(std::max<std::size_t>(1, senders)), queue_limit_(queue_limit) {}

ChunkPool::~ChunkPool() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
        // The threads are moved out under the lock but joined after it is released, since each
        // sender must take the mutex to see `stopping_` and leave.
        threads.swap(threads_);
    }
    ready_.notify_all();
    for (auto& t : threads) t.join();
}

base::Status ChunkPool::post(Job job, std::string_view full_text) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || queue_.size() >= queue_limit_) return base::fail(full_text);
        queue_.push_back(std::move(job));
        // With senders_ = 2, the first post starts one thread (0 < 1). A second post while that
        // job runs sees queue 1 and running 1, so a second thread starts. A third post starts
        // none.
        if (threads_.size() < senders_ && threads_.size() < queue_.size() + running_)
            threads_.emplace_back([this] { run(); });
    }
    ready_.notify_one();
    return {};
}

std::size_t ChunkPool::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size() + running_;
}

void ChunkPool::run() {
    // The job runs without the pool's lock, so this check takes the mutex itself each time it is
    // called.
    const std::function<bool()> stopping = [this] {
        std::lock_guard lock(mutex_);
        return stopping_;
    };
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        try {
            job(stopping);
        } catch (...) {
            // A chunk that failed this way loses its result event, never the process.
        }
        // The finished job is destroyed before relocking, so whatever it captured is released
        // outside the mutex.
        job = nullptr;
        lock.lock();
        --running_;
    }
}

ChunkPool& transcript_chunk_pool() {
    // The settings outlive the pool: they are made first, so they are destroyed after it.
    const Environment settings = environment();
    static ChunkPool pool(settings.chunk_senders, settings.chunk_queue);
    return pool;
}

}  // namespace backend
